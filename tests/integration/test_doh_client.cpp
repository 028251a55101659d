// DohClient against real HTTP/2 and HTTP/1.1 servers on loopback: node's own
// http2 server for the request we send, hand-written HTTP/2 for responses no
// library would produce, and an HTTPS server without h2 for the fallback.

#include "peers.h"

#include "services/dns_errors.h"
#include "services/dns_wire.h"
#include "services/doh_client.h"
#include "support/await.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace halyard;
using namespace std::chrono_literals;

namespace {

// Timeouts are kept apart from other failures, because several tests turn on which of the two
// ended the call.
enum class Outcome { response, timeout, failure };

// Holds the outcome of one post as plain data, so a test can check it without catching exceptions
// itself.
struct Result {
    // Starts as failure, so the general handler in post() has to fill in nothing but the error
    // text.
    Outcome outcome = Outcome::failure;
    // Filled for a response alone; after a timeout or failure it keeps its default contents.
    DohResponse response;
    QString error;
};

// What a post came to: the response, the deadline running out, or another failure.
Result post(DohClient &client, const QString &url, const QByteArray &query,
            QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever))
{
    Result result;
    // The order of the handlers matters. They are tried from the top, so the timeout has to come
    // before the general one to be told apart from it.
    try {
        result.response = test::await(client.post(QUrl(url), query, deadline));
        result.outcome = Outcome::response;
    } catch (const DnsTimeout &) {
        result.outcome = Outcome::timeout;
    } catch (const std::exception &error) {
        result.error = QString::fromUtf8(error.what());
    }
    return result;
}

// Joins a flat list of alternating names and values, as the echo servers report headers.
// [":method", "POST"] becomes ":method=POST". Order and duplicates are kept, and an odd last
// element is dropped by the i + 1 bound.
QStringList pairs(const QJsonArray &flat)
{
    QStringList out;
    for (int i = 0; i + 1 < flat.size(); i += 2) {
        out << flat[i].toString() + QLatin1Char('=') + flat[i + 1].toString();
    }
    return out;
}

} // namespace

class TestDohClient : public QObject {
    Q_OBJECT

    peers::Certs m_certs;
    // One encoded question shared by all tests. The echo tests compare the bytes the server
    // received with it, so it must not change between them.
    const QByteArray m_query = DnsWire::encodeQuery(QStringLiteral("a.halyard.test"));

private slots:
    void initTestCase() { QVERIFY(m_certs.generate()); }

    // The rows pin down how the URL becomes :path over HTTP/2. An empty path must be sent as "/",
    // since :path may not be empty for an https request, and the query part is left out. The
    // HTTP/1.1 fallback keeps it.
    void http2RequestHasExactlyTheSevenHeaders_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expectedPath");
        QTest::newRow("path") << "/dns-query"
                              << "/dns-query";
        QTest::newRow("empty path") << ""
                                    << "/";
        QTest::newRow("query part dropped") << "/q?dns=abc"
                                            << "/q";
    }
    void http2RequestHasExactlyTheSevenHeaders()
    {
        QFETCH(QString, path);
        QFETCH(QString, expectedPath);
        peers::Fixture server;
        QVERIFY(server.start("h2-echo", m_certs));
        DohClient client(m_certs.ca());
        const Result result = post(client, server.url(path), m_query);
        QCOMPARE(result.outcome, Outcome::response);
        QCOMPARE(result.response.status, 200);
        const QJsonObject echo = QJsonDocument::fromJson(result.response.body).object();
        // The complete list is compared, so an added, missing or reordered header fails. The
        // authority is the bare host name without a port, and content-length has to match the
        // query's real size.
        QCOMPARE(pairs(echo["rawHeaders"].toArray()),
                 (QStringList{":method=POST", ":scheme=https", ":authority=localhost", ":path=" + expectedPath,
                              "accept=application/dns-message", "content-type=application/dns-message",
                              "content-length=" + QString::number(m_query.size())}));
        // The whole query has to travel in a single DATA frame.
        QCOMPARE(echo["dataChunks"].toInt(), 1);
        QCOMPARE(QByteArray::fromHex(echo["bodyHex"].toString().toLatin1()), m_query);
        // Closed gracefully: GOAWAY before the connection ends.
        QVERIFY(server.waitForCount("CLOSED", 1));
        QVERIFY(server.lines().contains("GOAWAY"));
        // One connection is enough when the server speaks HTTP/2; a second would mean the fallback
        // ran.
        QCOMPARE(server.lines().count("CONN"), 1);
    }

    // The client hands back whatever status arrived and leaves the judgement to its caller, so
    // even a 403 is a response here and not a failure.
    void http2Responses_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("dnsBody");
        QTest::newRow("several DATA frames") << "raw-multi" << 200 << true;
        // A missing :status gives 0, and so does one that is not a number. Neither ends the call,
        // and the body is still delivered.
        QTest::newRow("no :status") << "raw-no-status" << 0 << true;
        QTest::newRow("non-numeric :status") << "raw-bad-status" << 0 << true;
        // When the field is repeated the last value counts, so the row expects 200.
        QTest::newRow("later :status wins") << "raw-two-status" << 200 << true;
        QTest::newRow("403") << "raw-403" << 403 << false;
    }
    void http2Responses()
    {
        QFETCH(QString, mode);
        QFETCH(int, status);
        QFETCH(bool, dnsBody);
        peers::Fixture server;
        QVERIFY(server.start(mode, m_certs));
        DohClient client(m_certs.ca());
        const Result result = post(client, server.url(), m_query);
        QCOMPARE(result.outcome, Outcome::response);
        QCOMPARE(result.response.status, status);
        if (dnsBody) {
            // Every DATA frame's bytes, in order: the whole message parses.
            QCOMPARE(DnsWire::parseAnswers(result.response.body), (QStringList{"192.0.2.7", "2001:db8:0:0:0:0:0:7"}));
        } else {
            // The body of an error status is passed on as well.
            QCOMPARE(result.response.body, QByteArray("forbidden"));
        }
        // Waiting for the close first makes sure the server has written its earlier lines, GOAWAY
        // among them, before they are read.
        QVERIFY(server.waitForCount("CLOSED", 1));
        QVERIFY(server.lines().contains("GOAWAY"));
    }

    // The caller's deadline is left at forever, so the client's own 300 ms silence limit is what
    // has to end the call. Even then the connection is closed with GOAWAY and not just dropped.
    void stalledHttp2ResponseTimesOutAndCloses()
    {
        peers::Fixture server;
        QVERIFY(server.start("raw-stall", m_certs));
        DohClient client(m_certs.ca(), 300ms);
        const Result result = post(client, server.url(), m_query);
        QCOMPARE(result.outcome, Outcome::timeout);
        QVERIFY(server.waitForCount("CLOSED", 1));
        QVERIFY(server.lines().contains("GOAWAY"));
    }

    void overallDeadlineEndsAStall()
    {
        peers::Fixture server;
        QVERIFY(server.start("raw-stall", m_certs));
        DohClient client(m_certs.ca()); // product silence limit, caller's deadline shorter
        // The counterpart of the test above: here the deadline passed with the call ends the wait,
        // and it must be reported as the same kind of timeout.
        QCOMPARE(post(client, server.url(), m_query, QDeadlineTimer(300ms)).outcome, Outcome::timeout);
    }

    // The size bound has to hold on both protocol paths, as each reads the body in its own way.
    void oversizedBodiesAreRefused_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("http/2") << "raw-big";
        QTest::newRow("http/1.1") << "h1-big";
    }
    void oversizedBodiesAreRefused()
    {
        QFETCH(QString, mode);
        peers::Fixture server;
        QVERIFY(server.start(mode, m_certs));
        DohClient client(m_certs.ca());
        const Result result = post(client, server.url(), m_query);
        QCOMPARE(result.outcome, Outcome::failure);
        // The error must name the bound. 65535 is the largest length that the 16-bit length field
        // of DNS over TCP can express.
        QVERIFY2(result.error.contains("65535"), qPrintable(result.error));
    }

    // A peer that breaks the exchange ends the call with a failure at once:
    // never a hang, never a response built from half a stream.
    void brokenHttp2Peers_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("connection ends mid-response") << "raw-cut";
        QTest::newRow("stream reset") << "raw-reset";
        QTest::newRow("not HTTP/2") << "raw-garbage";
    }
    void brokenHttp2Peers()
    {
        QFETCH(QString, mode);
        peers::Fixture server;
        QVERIFY(server.start(mode, m_certs));
        DohClient client(m_certs.ca(), 5s); // a hang would show as a timeout
        const Result result = post(client, server.url(), m_query);
        QCOMPARE(result.outcome, Outcome::failure);
        // The caller shows this text, so a failure without words would not do.
        QVERIFY(!result.error.isEmpty());
        QVERIFY(server.waitForCount("CLOSED", 1));
    }

    // The client finds out during the TLS handshake that h2 is not on offer and then sends the
    // request again over HTTP/1.1. The caller sees one ordinary response.
    void serverWithoutH2IsAskedAgainOverHttp1()
    {
        peers::Fixture server;
        QVERIFY(server.start("h1-dns", m_certs));
        DohClient client(m_certs.ca());
        const Result result = post(client, server.url("/echo?ct=1"), m_query);
        QCOMPARE(result.outcome, Outcome::response);
        QCOMPARE(result.response.status, 200);
        const QJsonObject echo = QJsonDocument::fromJson(result.response.body).object();
        QCOMPARE(echo["method"].toString(), QStringLiteral("POST"));
        QCOMPARE(echo["url"].toString(), QStringLiteral("/echo?ct=1")); // query kept here
        // Checked one by one and not as a full list, because HTTP/1.1 brings further headers that
        // this test does not fix.
        const QStringList headers = pairs(echo["rawHeaders"].toArray());
        QVERIFY(headers.contains("accept=application/dns-message"));
        QVERIFY(headers.contains("content-type=application/dns-message"));
        QCOMPARE(QByteArray::fromHex(echo["bodyHex"].toString().toLatin1()), m_query);
        // The TLS connection that offered no h2 is closed; the request went over
        // a second one.
        QCOMPARE(server.lines().count("CONN"), 2);
        // This waits for one close alone; the count above already shows that both connections were
        // opened.
        QVERIFY(server.waitForCount("CLOSED", 1));

        // And a DNS answer arrives intact through the same path.
        const Result dns = post(client, server.url(), m_query);
        // The same client is used again, so a finished fallback must leave it ready for another
        // post.
        QCOMPARE(dns.outcome, Outcome::response);
        // value(0) gives an empty string when no answer was parsed, so a bad body fails the
        // comparison instead of reading past the end.
        QCOMPARE(DnsWire::parseAnswers(dns.response.body).value(0), QStringLiteral("192.0.2.7"));
    }

    // Over HTTP/1.1 the framing is ours to read: an informational head, a
    // chunked body split across writes, an extension and a trailer; and a
    // head that never ends is cut off at its bound, long before the limit.
    void http1FramingAndAnEndlessHead()
    {
        peers::Fixture chunked;
        QVERIFY(chunked.start("h1raw-chunked", m_certs));
        DohClient client(m_certs.ca());
        const Result dns = post(client, chunked.url("/dns-query?x=1"), m_query);
        QCOMPARE(dns.outcome, Outcome::response);
        QCOMPARE(dns.response.status, 200);
        QCOMPARE(DnsWire::parseAnswers(dns.response.body).value(0), QStringLiteral("192.0.2.7"));
        // The server's output arrives separately from the response, so the line may still be on
        // its way and gets up to two seconds.
        const QByteArray request = chunked.waitForLine("REQUEST", 2000);
        QVERIFY2(request.contains("POST /dns-query?x=1 HTTP/1.1"), request.constData());
        QVERIFY2(request.contains("content-type: application/dns-message"), request.constData());

        // A second server for the other half of the test; the client from the first half is
        // reused.
        peers::Fixture endless;
        QVERIFY(endless.start("h1raw-endless-head", m_certs));
        QElapsedTimer clock;
        clock.start();
        const Result result = post(client, endless.url(), m_query);
        // Has to be a failure and not a timeout: the size bound on the head stops the reading, not
        // a time limit.
        QCOMPARE(result.outcome, Outcome::failure);
        QVERIFY2(result.error.contains("head over"), qPrintable(result.error));
        // Two closes are expected, one for the connection that offered no h2 and one for the
        // HTTP/1.1 connection with the endless head.
        QVERIFY(endless.waitForCount("CLOSED", 2));
        // The time is logged for information and not checked, so a slow machine cannot fail the
        // test.
        qInfo("an endless head ended after %lld ms", clock.elapsed());
    }

    // The silence limit has to reach the fallback path too. With the deadline at forever, a limit
    // applied to HTTP/2 alone would leave this call hanging.
    void stalledHttp1ResponseTimesOut()
    {
        peers::Fixture server;
        QVERIFY(server.start("h1-stall", m_certs));
        DohClient client(m_certs.ca(), 300ms);
        QCOMPARE(post(client, server.url(), m_query).outcome, Outcome::timeout);
    }

    // Both modes answer properly under a good certificate elsewhere in these tests, so the
    // certificate is the one thing that can make them fail here.
    void untrustedCertificateIsRefused_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("http/2") << "raw-multi";
        QTest::newRow("http/1.1 only") << "h1-dns";
    }
    void untrustedCertificateIsRefused()
    {
        QFETCH(QString, mode);
        peers::Fixture server;
        QVERIFY(server.start(mode, m_certs, "rogue"));
        DohClient client(m_certs.ca());
        const Result result = post(client, server.url(), m_query);
        QCOMPARE(result.outcome, Outcome::failure);
        QVERIFY(!result.error.isEmpty());
        // Nothing got as far as a request.
        QVERIFY(!server.lines(200).contains("GOAWAY"));
        // The call above already allowed time for late output, so the lines can be read here
        // without a further wait.
        for (const QByteArray &line : server.lines())
            QVERIFY(!line.startsWith("REQUEST"));
    }

    void refusedConnectionFails()
    {
        DohClient client(m_certs.ca());
        // No deadline is given, so the refusal itself has to end the call, and with a text.
        const Result result =
            post(client, QStringLiteral("https://localhost:%1/dns-query").arg(peers::freePort()), m_query);
        QCOMPARE(result.outcome, Outcome::failure);
        QVERIFY(!result.error.isEmpty());
    }

    // Each URL lacks something the client needs: https, a host, or any URL form at all.
    void unusableUrlsFail_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("http") << "http://localhost/dns-query";
        QTest::newRow("no host") << "https:///dns-query";
        QTest::newRow("garbage") << "::not a url::";
    }
    void unusableUrlsFail()
    {
        QFETCH(QString, url);
        // No server is started and no CA is passed, since these URLs have to fail without a
        // completed TLS handshake.
        DohClient client;
        QCOMPARE(post(client, url, m_query).outcome, Outcome::failure);
    }
};

// A QCoreApplication is enough here, because the client needs an event loop but no window system.
QTEST_GUILESS_MAIN(TestDohClient)
#include "test_doh_client.moc"
