// The probe service as a black box: its four paths through the app's own
// probes and a whole diagnostics selection, and its limits (request size,
// idle connections, connection count, connections per client, the deadline
// for a request's head, the refusal log's rate) through raw TLS connections.

#include "peers.h"

#include "services/diagnostics_service.h"
#include "support/await.h"

#include <QElapsedTimer>
#include <QSslSocket>
#include <QtTest>

using namespace halyard;
using namespace std::chrono_literals;

namespace {

class ProbeServerPeer : public peers::Process {
public:
    bool start(const peers::Certs &certs, const QStringList &extra = {})
    {
        process().start(QStringLiteral(HALYARD_PROBE_SERVER_PATH),
                        QStringList{"--cert", certs.path("server.pem"), "--key", certs.path("server.key"), "--listen",
                                    "127.0.0.1", "--port", "0", "--country-header", "X-Country"} +
                            extra);
        m_port = quint16(waitForLine("PORT ").mid(5).toUInt());
        return m_port != 0;
    }
    quint16 port() const { return m_port; }
    // Everything the server has written on stderr so far.
    QByteArray errors()
    {
        m_errors += process().readAllStandardError();
        return m_errors;
    }
    QString origin() const { return QStringLiteral("https://localhost:%1").arg(m_port); }
    // Waits (bounded) for a refusal line on stderr containing `text`.
    bool logged(const QString &text, int ms = 3000)
    {
        return QTest::qWaitFor(
            [&] {
                m_errors += process().readAllStandardError();
                return m_errors.contains(text.toUtf8());
            },
            ms);
    }

private:
    quint16 m_port = 0;
    QByteArray m_errors;
};

} // namespace

class TestProbeServer : public QObject {
    Q_OBJECT

    peers::Certs m_certs;
    ProbeServerPeer m_server;

    // From another address than 127.0.0.1 when `from` is set: the whole of
    // 127/8 is loopback here, so one machine can play two clients.
    std::unique_ptr<QSslSocket> connectTls(quint16 port, const QHostAddress &from = {})
    {
        auto socket = std::make_unique<QSslSocket>();
        auto configuration = socket->sslConfiguration();
        configuration.setCaCertificates(m_certs.ca());
        socket->setSslConfiguration(configuration);
        if (from.isNull()) {
            socket->connectToHostEncrypted(QStringLiteral("localhost"), port);
        } else {
            if (!socket->bind(from))
                return nullptr;
            socket->connectToHostEncrypted(QStringLiteral("127.0.0.1"), port, QStringLiteral("localhost"));
        }
        return socket->waitForEncrypted(3000) ? std::move(socket) : nullptr;
    }

    // One request, the whole answer (the server closes after it).
    QByteArray exchange(const QByteArray &request, quint16 port = 0, const QHostAddress &from = {})
    {
        auto socket = connectTls(port ? port : m_server.port(), from);
        if (!socket)
            return {};
        socket->write(request);
        QByteArray answer;
        QDeadlineTimer deadline(3000);
        while (!deadline.hasExpired() && socket->state() == QAbstractSocket::ConnectedState) {
            socket->waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
            answer += socket->readAll();
        }
        return answer + socket->readAll();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_certs.generate());
        QVERIFY(m_server.start(m_certs));
    }

    void answersItsPathsToTheProbes()
    {
        ProbeOptions options;
        options.extraCaCertificates = m_certs.ca();
        Probes probes(options);
        const DistributionEndpoint endpoint{m_server.origin(), false};
        QCOMPARE(test::await(probes.httpsGet(endpoint.generate204(), false)).status, std::optional<int>(204));
        QCOMPARE(test::await(probes.httpsGet(endpoint.reachability())).status, std::optional<int>(200));
        QCOMPARE(test::await(probes.httpsBody(endpoint.where())), std::optional<QString>(QStringLiteral("{}")));
        const ProbeOutcome ws = test::await(probes.websocket(endpoint.websocketUrl()));
        QVERIFY2(ws.ok, qPrintable(ws.error.value_or("")));
        QCOMPARE(test::await(probes.tlsHandshake(endpoint.probeHostname(), endpoint.tlsPort())).error, std::nullopt);
    }

    void fourTestsPassAgainstIt()
    {
        ProbeOptions options;
        options.extraCaCertificates = m_certs.ca();
        DiagnosticsService diagnostics(std::make_shared<DnsService>(), DistributionEndpoint{m_server.origin(), false},
                                       std::make_shared<Probes>(options));
        auto drive = [](DiagnosticsService *service) -> QCoro::Task<DiagnosticsReport> {
            DiagnosticsReport last;
            auto run =
                service->run(DnsSettings{}, true,
                             QSet<QString>{"captive_portal", "https_reachability", "tls_handshake", "websocket"});
            for (auto it = co_await run.begin(); it != run.end(); co_await ++it)
                last = *it;
            co_return last;
        };
        const DiagnosticsReport last = test::await(drive(&diagnostics));
        QCOMPARE(last.results.size(), 4);
        for (const auto &result : last.results)
            QVERIFY2(result.status == TestStatus::pass, qPrintable(result.id + ": " + result.detail.value_or("")));
        QCOMPARE(last.interferenceScore, 0);
    }

    void country_data()
    {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("from the proxy, upper-cased")
            << QByteArray("X-Country: tr\r\n") << QByteArray(R"({"country":"TR"})");
        QTest::newRow("proxy does not know") << QByteArray("X-Country: XX\r\n") << QByteArray("{}");
        QTest::newRow("not a country code") << QByteArray("X-Country: \"},{\"x\r\n") << QByteArray("{}");
        QTest::newRow("no header") << QByteArray() << QByteArray("{}");
    }
    void country()
    {
        QFETCH(QByteArray, header);
        QFETCH(QByteArray, body);
        const QByteArray answer = exchange("GET /probe/where HTTP/1.1\r\nHost: localhost\r\n" + header + "\r\n");
        QVERIFY2(answer.startsWith("HTTP/1.1 200 "), answer.constData());
        QVERIFY(answer.endsWith("\r\n\r\n" + body));
    }

    void refusals_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QString>("log");
        QTest::newRow("unknown path") << QByteArray("GET /etc/passwd HTTP/1.1\r\n\r\n") << QByteArray("404")
                                      << "no such path /etc/passwd";
        QTest::newRow("not GET") << QByteArray("POST /probe/reachability HTTP/1.1\r\n\r\n") << QByteArray("405")
                                 << "method POST";
        QTest::newRow("garbage") << QByteArray("hello\r\n\r\n") << QByteArray("400") << "malformed request";
        QTest::newRow("websocket path without upgrade")
            << QByteArray("GET /probe/ws HTTP/1.1\r\n\r\n") << QByteArray("426") << "without an upgrade";
        QTest::newRow("oversized head") << "GET /probe/reachability HTTP/1.1\r\nX-Pad: " + QByteArray(9000, 'a') +
                                               "\r\n\r\n"
                                        << QByteArray("431") << "request head over 8192 bytes";
    }
    void refusals()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, status);
        QFETCH(QString, log);
        const QByteArray answer = exchange(request);
        QVERIFY2(answer.startsWith("HTTP/1.1 " + status + " "), answer.left(80).constData());
        QVERIFY(m_server.logged(log));
    }

    // The trusted country header counts only when it is there once: a proxy
    // that appends its own copy would otherwise leave the client's first. A
    // header name the proxy might read differently from us is refused too.
    void malformedHeaders_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("status");
        const QByteArray where = "GET /probe/where HTTP/1.1\r\nHost: localhost\r\n";
        QTest::newRow("trusted header twice") << where + "X-Country: TR\r\nX-Country: DE\r\n\r\n" << QByteArray("400");
        QTest::newRow("trusted header twice, other case") << where + "x-country: TR\r\nX-COUNTRY: DE\r\n\r\n"
                                                          << QByteArray("400");
        QTest::newRow("trusted header twice, other path")
            << QByteArray("GET /probe/reachability HTTP/1.1\r\nX-Country: TR\r\nX-Country: DE\r\n\r\n")
            << QByteArray("400");
        QTest::newRow("space before the colon") << where + "X-Country : TR\r\n\r\n" << QByteArray("400");
        QTest::newRow("tab before the colon") << where + "X-Country\t: TR\r\n\r\n" << QByteArray("400");
        QTest::newRow("empty name") << where + ": TR\r\n\r\n" << QByteArray("400");
        QTest::newRow("name not a token") << where + "X(Country): TR\r\n\r\n" << QByteArray("400");
        QTest::newRow("folded line") << where + "X-Country: TR\r\n DE\r\n\r\n" << QByteArray("400");
        QTest::newRow("other headers may repeat") << where + "Accept: a\r\nAccept: b\r\nX-Country: TR\r\n\r\n"
                                                  << QByteArray("200");
    }
    void malformedHeaders()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, status);
        const QByteArray answer = exchange(request);
        QVERIFY2(answer.startsWith("HTTP/1.1 " + status + " "), answer.left(80).constData());
    }

    // A method or path carrying terminal controls and a bare CR is logged
    // with those bytes escaped: it can neither forge a line nor drive the
    // terminal of whoever reads the log.
    void clientBytesAreEscapedInTheLog()
    {
        ProbeServerPeer own;
        QVERIFY(own.start(m_certs));
        const QByteArray method = "G\x1b[2J\x07"
                                  "ET";
        const QByteArray path = "/x\rforged\x1b]0;t\x07";
        QVERIFY(exchange(method + " /probe/reachability HTTP/1.1\r\n\r\n", own.port()).startsWith("HTTP/1.1 405 "));
        QVERIFY(exchange("GET " + path + " HTTP/1.1\r\n\r\n", own.port()).startsWith("HTTP/1.1 404 "));
        QVERIFY(own.logged("method G\\x1b[2J\\x07ET"));
        QVERIFY(own.logged("no such path /x\\x0dforged\\x1b]0;t\\x07"));
        const QByteArray log = own.errors();
        for (const char raw : {'\x1b', '\r', '\x07'})
            QVERIFY2(!log.contains(raw), log.toPercentEncoding(" :/[];").constData());
    }

    // A second server with tight limits: an idle connection is closed, and
    // connections past the ceiling are refused at once.
    void limits()
    {
        ProbeServerPeer tight;
        QVERIFY(tight.start(m_certs, {"--idle-ms", "400", "--max-connections", "2"}));
        auto first = connectTls(tight.port());
        auto second = connectTls(tight.port());
        QVERIFY(first && second);
        auto third = std::make_unique<QSslSocket>();
        third->connectToHost(QStringLiteral("127.0.0.1"), tight.port());
        QVERIFY(tight.logged("connection limit 2 reached"));
        QVERIFY(first->state() == QAbstractSocket::UnconnectedState || first->waitForDisconnected(3000));
        QVERIFY(tight.logged("idle"));
        // Room again once the idle ones are gone.
        QVERIFY(second->state() == QAbstractSocket::UnconnectedState || second->waitForDisconnected(3000));
        // The server counts a connection out once it has seen it close.
        QTRY_VERIFY_WITH_TIMEOUT(connectTls(tight.port()) != nullptr, 5000);
    }

    // One address cannot take every slot: with the production limits (32
    // per client) and a ceiling of 40, a host holding bare connections and
    // opening more in a loop leaves room for a client from elsewhere, and
    // its refusals do not flood the log.
    void oneClientCannotTakeEverySlot()
    {
        ProbeServerPeer server;
        QVERIFY(server.start(m_certs, {"--max-connections", "40"}));
        std::vector<std::unique_ptr<QTcpSocket>> held;
        for (int i = 0; i < 40; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QStringLiteral("127.0.0.1"), server.port());
            QVERIFY(socket->waitForConnected(3000));
            held.push_back(std::move(socket));
        }
        QVERIFY(server.logged("refused 127.0.0.1: "));
        // A loop of fresh connections, each refused at once.
        for (int i = 0; i < 150; ++i) {
            QTcpSocket again;
            again.connectToHost(QStringLiteral("127.0.0.1"), server.port());
            QVERIFY(again.waitForConnected(3000));
            QVERIFY(again.waitForDisconnected(3000) || again.state() == QAbstractSocket::UnconnectedState);
        }
        const QByteArray answer = exchange("GET /probe/reachability HTTP/1.1\r\n\r\n", server.port(),
                                           QHostAddress(QStringLiteral("127.0.0.2")));
        QVERIFY2(answer.startsWith("HTTP/1.1 200 "), qPrintable(server.errors().right(400)));
        // The attacker keeps exactly its share.
        const auto stillOpen = [&] {
            return int(std::count_if(held.begin(), held.end(),
                                     [](const auto &s) { return s->state() == QAbstractSocket::ConnectedState; }));
        };
        QTRY_COMPARE_WITH_TIMEOUT(stillOpen(), 32, 3000);
        // A few lines, then how many more there were: of the 158 refusals,
        // far fewer than half reach the log one by one.
        QVERIFY(server.logged("more refusals not logged"));
        const qsizetype lines = server.errors().count("refused 127.0.0.1");
        QVERIFY2(lines < 79, qPrintable(QString::number(lines)));
    }

    // A client that keeps a connection alive by sending a byte now and then
    // still has to finish its request head within the head deadline.
    void dribblingClientMeetsTheHeadDeadline()
    {
        ProbeServerPeer server;
        QVERIFY(server.start(m_certs, {"--idle-ms", "400", "--head-ms", "1500"}));
        auto socket = connectTls(server.port());
        QVERIFY(socket);
        QElapsedTimer clock;
        clock.start();
        const QByteArray dribble = "GET /probe/reachability HTTP/1.1\r\nX-Pad: " + QByteArray(200, 'a');
        bool aliveAfterIdleLimit = false;
        for (int i = 0; i < dribble.size() && socket->state() == QAbstractSocket::ConnectedState; ++i) {
            socket->write(dribble.mid(i, 1));
            socket->flush();
            QTest::qWait(100);
            // Past several idle limits, still short of the head deadline.
            if (clock.elapsed() > 800 && clock.elapsed() < 1400)
                aliveAfterIdleLimit = aliveAfterIdleLimit || socket->state() == QAbstractSocket::ConnectedState;
        }
        QVERIFY(aliveAfterIdleLimit);
        QCOMPARE(socket->state(), QAbstractSocket::UnconnectedState);
        QVERIFY(server.logged("request head not complete within 1500 ms"));
    }
};

QTEST_GUILESS_MAIN(TestProbeServer)
#include "test_probe_server.moc"
