// DnsService against unbound (DoH over HTTP/2 and DoT) with kdig as the
// reference, the scripted fixtures for what resolvers do wrong, and a
// scripted system resolver for the hijack verdicts.

#include "peers.h"

#include "services/dns_errors.h"
#include "services/dns_service.h"
#include "support/await.h"

#include <QRegularExpression>
#include <QtTest>

#include <functional>

using namespace halyard;
using namespace std::chrono_literals;

namespace {

// Stands in for the operating system's resolver, which cannot be made to
// redirect NXDOMAIN or disagree on this machine.
class ScriptedSystemResolver : public SystemResolver {
public:
    // Must be set before the first lookup, since calling an empty std::function throws. It may
    // throw as well as return, which is how the tests script a time limit or a broken resolver.
    std::function<QStringList(const QString &)> answer;
    // Names in the order they were looked up. hijackVerdicts reads this to see which queries went
    // out and how many.
    QStringList asked;
    // The time limit is ignored, so a timeout has to be scripted by throwing DnsTimeout from
    // answer. The name is taken by value, so the coroutine frame owns its own copy.
    QCoro::Task<QStringList> lookup(QString name, std::chrono::milliseconds) override
    {
        // Recorded before answer runs, so a lookup that throws still counts as asked.
        asked << name;
        co_return answer(name);
    }
};

// Builds a benchmark entry for a local or closed endpoint. Starting from a catalogue entry gives
// the fields not set here ordinary values; the catalogue must not be empty, because front() on an
// empty container is undefined.
DnsProvider resolverAt(const QString &id, const QString &url)
{
    DnsProvider provider = DnsProvider::catalogue().front();
    provider.id = id;
    provider.name = id;
    provider.dohUrl = url;
    return provider;
}

// Settings that point the service at one DoH endpoint. Fields not named in the change set keep the
// values of a default DnsSettings.
DnsSettings customDoh(const QString &url)
{
    return DnsSettings{}.copyWith({.mode = DnsMode::custom, .customDohUrl = url});
}

// An https URL on a port where nothing is expected to listen, so a request fails at the connection
// and not over its scheme. Each call asks for a port again.
QString closedUrl()
{
    return QStringLiteral("https://localhost:%1/dns-query").arg(peers::freePort());
}

} // namespace

class TestDnsServiceLoopback : public QObject {
    Q_OBJECT

    peers::Certs m_certs;
    // Declared after the certificates it is started with, so it is destroyed before them.
    peers::Unbound m_unbound;

    // Builds a fresh service per test, so no state carries over between rows. The returned pointer
    // has to stay alive until the awaited task is done, which is why the tests hold it in a local.
    // Without a system argument the option stays null, and realSystemResolver depends on that.
    std::unique_ptr<DnsService> service(std::chrono::milliseconds limit = 6s,
                                        std::shared_ptr<SystemResolver> system = {})
    {
        DnsServiceOptions options;
        options.timeLimit = limit;
        // The loopback servers use certificates generated for this run, so the service has to be
        // told about their CA. The certificates must exist by now, which initTestCase sees to.
        options.extraCaCertificates = m_certs.ca();
        options.systemResolver = std::move(system);
        return std::make_unique<DnsService>(options);
    }

private slots:
    // Certificates come first because unbound is started with them. If either step fails here, Qt
    // Test runs none of the test functions.
    void initTestCase()
    {
        QVERIFY(m_certs.generate());
        QVERIFY(m_unbound.start(m_certs));
    }

    void answersMatchKdig_data()
    {
        // Has to come before the row below: the name column is not added in this function, and a
        // row can only be filled once its column exists.
        peers::addZoneRows();
        QTest::newRow("test name") << DnsService::testName;
    }
    // Asks the same server for the same name four ways, through the service and through kdig, over
    // DoH and over DoT. The lists are compared with their order, so a reordered answer fails too.
    void answersMatchKdig()
    {
        QFETCH(QString, name);
        auto dns = service();
        const DnsAnswer doh = test::await(dns->resolveDoh(name, m_unbound.dohUrl()));
        const DnsAnswer dot = test::await(dns->resolveDotName(name, QStringLiteral("localhost"), m_unbound.dotPort()));
        const auto kdigDoh = peers::kdig(m_certs, m_unbound.dohPort(), true, name);
        const auto kdigDot = peers::kdig(m_certs, m_unbound.dotPort(), false, name);
        // Both results are optional and are dereferenced below, so a kdig run that gave nothing
        // has to stop the test here.
        QVERIFY(kdigDoh && kdigDot);
        QCOMPARE(doh.transport, QStringLiteral("doh"));
        QCOMPARE(dot.transport, QStringLiteral("dot"));
        QCOMPARE(doh.addresses, *kdigDoh);
        QCOMPARE(dot.addresses, *kdigDot);
        for (const DnsAnswer &answer : {doh, dot}) {
            // A lookup that works but finds no address is still reported as an error, with the
            // text "no answer". An empty list together with ok() would fail here.
            if (kdigDoh->isEmpty()) {
                QCOMPARE(answer.error, std::optional<QString>(QStringLiteral("no answer")));
            } else {
                QVERIFY2(answer.ok(), qPrintable(answer.error.value_or("")));
            }
        }
    }

    // Custom mode has to lead resolve() to the DoH endpoint in the settings. Neither call passes a
    // name, so the service picks it, and both transports must give the same pair in the same
    // order.
    void resolveFollowsTheMode()
    {
        auto dns = service();
        const DnsAnswer answer = test::await(dns->resolve(customDoh(m_unbound.dohUrl())));
        QCOMPARE(answer.transport, QStringLiteral("doh"));
        QCOMPARE(answer.addresses, (QStringList{"1.1.1.1", "1.0.0.1"}));
        const DnsAnswer dot = test::await(dns->resolveDot(QStringLiteral("localhost"), m_unbound.dotPort()));
        QCOMPARE(dot.addresses, (QStringList{"1.1.1.1", "1.0.0.1"}));
    }

    // Each row pairs a scripted server behaviour with a certificate. The certificate rows use
    // modes that give a usable answer under a good certificate, so their failure can come from the
    // certificate alone.
    void dohFailures_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("cert");
        QTest::addColumn<QString>("error"); // empty: any text but "timeout"
        // True where a response with a status came back, so the round trip has a latency. The
        // other rows must report exactly 0, including the oversized body, which is refused
        // although the peer is trusted.
        QTest::addColumn<bool>("measured");
        QTest::newRow("403") << "raw-403"
                             << "server"
                             << "HTTP 403" << true;
        // A missing :status reads as status 0 and is reported like any other status that is not a
        // success.
        QTest::newRow("no :status") << "raw-no-status"
                                    << "server"
                                    << "HTTP 0" << true;
        // The connection is up but the answer does not come, so the 1500 ms limit given to the
        // service ends the call.
        QTest::newRow("stall") << "raw-stall"
                               << "server"
                               << "timeout" << false;
        QTest::newRow("stall over http/1.1") << "h1-stall"
                                             << "server"
                                             << "timeout" << false;
        QTest::newRow("untrusted h2") << "raw-multi"
                                      << "rogue"
                                      << "" << false;
        QTest::newRow("untrusted http/1.1") << "h1-dns"
                                            << "rogue"
                                            << "" << false;
        QTest::newRow("expired") << "raw-multi"
                                 << "expired"
                                 << "" << false;
        QTest::newRow("another name") << "raw-multi"
                                      << "wrong-name"
                                      << "" << false;
        QTest::newRow("oversized body") << "raw-big"
                                        << "server"
                                        << "" << false;
    }
    void dohFailures()
    {
        QFETCH(QString, mode);
        QFETCH(QString, cert);
        QFETCH(QString, error);
        QFETCH(bool, measured);
        peers::Fixture server;
        QVERIFY(server.start(mode, m_certs, cert));
        // Short enough that the stall rows end quickly, yet the other rows must fail well within
        // it, because "timeout" is rejected for them.
        auto dns = service(1500ms);
        const DnsAnswer answer = test::await(dns->resolveDoh(QStringLiteral("a.halyard.test"), server.url()));
        QVERIFY(answer.addresses.isEmpty());
        QVERIFY(answer.error);
        // These texts come from the TLS or network layer and vary, so the test pins down their
        // form: not empty, not a timeout, and at most 80 characters.
        if (error.isEmpty()) {
            QVERIFY(*answer.error != QLatin1String("timeout") && !answer.error->isEmpty());
            QVERIFY(answer.error->size() <= 80);
        } else {
            QCOMPARE(*answer.error, error);
        }
        // The comparison is strict, so a measured reply must report at least 1 ms even on
        // loopback.
        if (measured)
            QVERIFY(answer.latencyMs > 0);
        else
            QCOMPARE(answer.latencyMs, qint64(0));
    }

    // Bad input has to come back as an answer carrying an error. An exception leaving the service
    // would fail the test.
    void badInputFailsWithText_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("error"); // empty: any text but "timeout"
        // One byte over the 63 that DNS allows for a label. With the suffix the whole name is 64 +
        // 5 = 69 characters.
        const QString label64 = QString(64, 'a') + ".test";
        QTest::newRow("label of 64 bytes") << label64 << "unbound"
                                           << "DNS label longer than 63 bytes";
        QTest::newRow("not a URL") << "a.halyard.test"
                                   << "dns.quad9.net/dns-query"
                                   << "";
        QTest::newRow("plain http") << "a.halyard.test"
                                    << "http://localhost/dns-query"
                                    << "";
        QTest::newRow("empty URL") << "a.halyard.test"
                                   << ""
                                   << "";
        // The port is chosen while the table is built and must still be unused when the row runs.
        QTest::newRow("refused") << "a.halyard.test" << closedUrl() << "";
    }
    void badInputFailsWithText()
    {
        QFETCH(QString, name);
        QFETCH(QString, url);
        QFETCH(QString, error);
        auto dns = service();
        // The word "unbound" in a row stands for the running server's URL, so the overlong name is
        // refused although the server is reachable.
        if (url == "unbound")
            url = m_unbound.dohUrl();
        QList<DnsAnswer> answers{test::await(dns->resolveDoh(name, url))};
        // Picks out the overlong name: 69 characters pass the test, while "a.halyard.test" with 14
        // does not. The other rows vary the URL, which the DoT call does not take, so repeating
        // them there would prove nothing.
        if (name.size() > 63) {
            answers << test::await(dns->resolveDotName(name, QStringLiteral("localhost"), m_unbound.dotPort()));
        }
        for (const DnsAnswer &answer : answers) {
            QVERIFY(answer.error);
            QVERIFY(answer.addresses.isEmpty());
            // No exchange was completed, so there is no latency to report.
            QCOMPARE(answer.latencyMs, qint64(0));
            if (!error.isEmpty())
                QCOMPARE(*answer.error, error);
            else
                QVERIFY(!answer.error->isEmpty() && *answer.error != "timeout");
        }
    }

    // A refused connection must end with its own error text at once and not wait for the 6 s
    // limit, which would show as "timeout".
    void dotToNowhereFails()
    {
        auto dns = service();
        const DnsAnswer answer = test::await(dns->resolveDot(QStringLiteral("localhost"), peers::freePort()));
        QVERIFY(answer.error && !answer.error->isEmpty() && *answer.error != "timeout");
        QCOMPARE(answer.latencyMs, qint64(0));
    }

    void dotFixtures_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("cert");
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QString>("error"); // "*": any text but "timeout"
        QTest::newRow("closes after length bytes") << "dot-short"
                                                   << "server" << QStringList{} << "short response";
        // The message has to be put together from several reads and cut at its announced length,
        // so that the extra bytes do not spoil it. IPv6 addresses are expected with every zero
        // group written out, not shortened to "::".
        QTest::newRow("pieces and trailing bytes")
            << "dot-pieces"
            << "server" << QStringList{"192.0.2.7", "2001:db8:0:0:0:0:0:7"} << "";
        QTest::newRow("stall") << "dot-stall"
                               << "server" << QStringList{} << "timeout";
        QTest::newRow("trickle") << "dot-trickle"
                                 << "server" << QStringList{} << "timeout";
        // The wording of a certificate failure depends on the TLS library, so "*" asks for any
        // text that is not a timeout.
        QTest::newRow("untrusted") << "dot-answer"
                                   << "rogue" << QStringList{} << "*";
        QTest::newRow("expired") << "dot-answer"
                                 << "expired" << QStringList{} << "*";
        QTest::newRow("another name") << "dot-answer"
                                      << "wrong-name" << QStringList{} << "*";
    }
    void dotFixtures()
    {
        QFETCH(QString, mode);
        QFETCH(QString, cert);
        QFETCH(QStringList, addresses);
        QFETCH(QString, error);
        peers::Fixture server;
        QVERIFY(server.start(mode, m_certs, cert));
        // Keeps the stall and trickle rows short. The certificate rows must fail sooner than this,
        // or they would report "timeout".
        auto dns = service(400ms);
        const DnsAnswer answer = test::await(dns->resolveDot(QStringLiteral("localhost"), server.port()));
        // Checked for failures too: their expected list is empty, so addresses left over from a
        // partial answer would show here.
        QCOMPARE(answer.addresses, addresses);
        if (error.isEmpty()) {
            QVERIFY(answer.ok());
            // Zero is allowed, because an exchange on loopback can take less than a millisecond.
            QVERIFY(answer.latencyMs >= 0);
        } else {
            QVERIFY(answer.error);
            if (error == "*")
                QVERIFY(!answer.error->isEmpty() && *answer.error != "timeout");
            else
                QCOMPARE(*answer.error, error);
            QCOMPARE(answer.latencyMs, qint64(0));
        }
        // The connection is closed before the answer is given, on every path; an
        // untrusted peer never gets a connection at all.
        if (cert != "server")
            QVERIFY(!server.lines(200).contains("CONN"));
        else
            QVERIFY(server.waitForCount("CLOSED", 1));
    }

    // No scripted resolver is passed, so this goes to the operating system. Which loopback family
    // localhost gives depends on the machine, so either address is accepted.
    void realSystemResolver()
    {
        auto dns = service();
        const DnsAnswer answer = test::await(dns->resolveSystem(QStringLiteral("localhost")));
        QCOMPARE(answer.transport, QStringLiteral("system"));
        QVERIFY2(answer.ok(), qPrintable(answer.error.value_or("")));
        QVERIFY(answer.addresses.contains("127.0.0.1") || answer.addresses.contains("::1"));
    }

    void systemFailures_data()
    {
        QTest::addColumn<int>("kind"); // 0 empty, 1 timeout, 2 failure
        QTest::addColumn<QString>("error");
        QTest::newRow("no address") << 0 << "no answer";
        QTest::newRow("time limit") << 1 << "timeout";
        QTest::newRow("failure") << 2 << "resolver broke";
    }
    void systemFailures()
    {
        QFETCH(int, kind);
        QFETCH(QString, error);
        auto fake = std::make_shared<ScriptedSystemResolver>();
        // The row's kind decides between throwing and returning. DnsTimeout must turn into
        // "timeout", the text of a transport error must pass through unchanged, and an empty list
        // must become "no answer".
        fake->answer = [kind](const QString &) -> QStringList {
            if (kind == 1)
                throw DnsTimeout();
            if (kind == 2)
                throw DnsTransportError(QStringLiteral("resolver broke"));
            return {};
        };
        auto dns = service(6s, fake);
        const DnsAnswer answer = test::await(dns->resolveSystem(QStringLiteral("x.test")));
        QCOMPARE(answer.error, std::optional<QString>(error));
        // An empty answer is a finished lookup whose duration may vary, so the latency is fixed at
        // 0 for the two throwing kinds alone.
        if (kind != 0)
            QCOMPARE(answer.latencyMs, qint64(0));
    }

    // The verdict comes from comparing the system's answer for the test name with the encrypted
    // one, then asking the system for a name that cannot exist. The rows cover both steps and the
    // cases where the second is not reached.
    void hijackVerdicts_data()
    {
        QTest::addColumn<QStringList>("system"); // testName answer; ["fail"] throws
        QTest::addColumn<QStringList>("probe");  // probe name answer
        QTest::addColumn<bool>("encryptedUp");
        QTest::addColumn<int>("verdict");
        QTest::addColumn<QString>("detail");
        const QStringList agree{"10.9.9.9", "1.0.0.1"};
        QTest::newRow("clean") << agree << QStringList{} << true << int(HijackVerdict::clean) << "";
        QTest::newRow("answers differ") << QStringList{"10.9.9.9", "2606:4700::1111"} << QStringList{} << true
                                        << int(HijackVerdict::suspicious) << "answers differ from encrypted resolver";
        QTest::newRow("system fails") << QStringList{"fail"} << QStringList{} << true << int(HijackVerdict::suspicious)
                                      << "system resolver failed";
        // An empty list from the system counts the same as a thrown failure.
        QTest::newRow("system empty") << QStringList{} << QStringList{} << true << int(HijackVerdict::suspicious)
                                      << "system resolver failed";
        // Any address for the probe name outweighs agreement on the test name, so the verdict is
        // hijacked and not clean.
        QTest::newRow("NXDOMAIN redirected although answers agree")
            << agree << QStringList{"10.10.10.10"} << true << int(HijackVerdict::hijacked) << "NXDOMAIN redirected";
        // The probe is scripted to be redirected, yet without an encrypted answer to compare with
        // the verdict stays unknown, and the probe is not even sent.
        QTest::newRow("encrypted unreachable, system fine")
            << agree << QStringList{"10.10.10.10"} << false << int(HijackVerdict::unknown) << "";
        QTest::newRow("encrypted unreachable, system fails")
            << QStringList{"fail"} << QStringList{} << false << int(HijackVerdict::unknown) << "";
    }
    void hijackVerdicts()
    {
        QFETCH(QStringList, system);
        QFETCH(QStringList, probe);
        QFETCH(bool, encryptedUp);
        QFETCH(int, verdict);
        QFETCH(QString, detail);
        auto fake = std::make_shared<ScriptedSystemResolver>();
        // Captures by reference, which works because the fetched values outlive the awaited call
        // below.
        fake->answer = [&](const QString &name) -> QStringList {
            // The prefix tells the probe from the test name, so one resolver can script both
            // lookups.
            if (name.startsWith("halyard-probe-"))
                return probe;
            if (system == QStringList{"fail"})
                throw DnsTransportError("unreachable");
            return system;
        };
        auto dns = service(6s, fake);
        const QString url = encryptedUp ? m_unbound.dohUrl() : closedUrl();
        const HijackReport report = test::await(dns->detectHijack(customDoh(url)));
        QCOMPARE(int(report.verdict), verdict);
        // An empty detail column stands for no detail at all, not for an empty string.
        QCOMPARE(report.detail, detail.isEmpty() ? std::nullopt : std::optional<QString>(detail));
        QCOMPARE(fake->asked.value(0), DnsService::testName);
        // The probe is sent once both sides have answered the test name. A suspicious verdict
        // alone does not show that: "system resolver failed" means one lookup, while differing
        // answers mean two, so the detail decides.
        const bool probed = verdict == int(HijackVerdict::clean) || verdict == int(HijackVerdict::hijacked) ||
                            detail == "answers differ from encrypted resolver";
        QCOMPARE(fake->asked.size(), probed ? 2 : 1);
        if (probed) {
            // The name must end in .invalid, a top-level domain reserved so that it does not
            // exist, which makes any address a redirect. The digits, at least 13 of them, follow
            // the prefix directly.
            static const QRegularExpression probeName("^halyard-probe-\\d{13,}\\.invalid$");
            QVERIFY2(probeName.match(fake->asked[1]).hasMatch(), qPrintable(fake->asked[1]));
        }
    }

    // The reachable resolver is given in the middle, so the input order dead-a, live, dead-b has
    // to become live, dead-a, dead-b. A result left unsorted would fail.
    void benchmarkSortsReachableFirst()
    {
        auto dns = service(2s);
        std::vector<DnsProvider> resolvers{resolverAt("dead-a", closedUrl()), resolverAt("live", m_unbound.dohUrl()),
                                           resolverAt("dead-b", closedUrl())};
        QList<QPair<int, int>> progress;
        const auto results = test::await(
            dns->benchmarkResolvers(resolvers, [&](int done, int total) { progress << qMakePair(done, total); }));
        QCOMPARE(results.size(), size_t(3));
        QCOMPARE(results[0].provider.id, QStringLiteral("live"));
        QVERIFY(results[0].ok);
        QVERIFY(results[0].latencyMs > 0);
        // Unreachable ones keep their given order after every reachable one.
        QCOMPARE(results[1].provider.id, QStringLiteral("dead-a"));
        QCOMPARE(results[2].provider.id, QStringLiteral("dead-b"));
        for (int i : {1, 2}) {
            QVERIFY(!results[i].ok);
            // A benchmark marks an unreachable resolver with -1, unlike a DnsAnswer, where a
            // failure has latency 0.
            QCOMPARE(results[i].latencyMs, qint64(-1));
        }
        // Three resolvers give nine reports, three for each, and the last one must be complete at
        // 9 of 9. Failed resolvers count too, so progress reaches its end whatever they do.
        QCOMPARE(progress.size(), 9);
        QCOMPARE(progress.last(), qMakePair(9, 9));
    }
};

// Runs the tests under a QCoreApplication, which gives the awaited network calls an event loop
// without needing a display.
QTEST_GUILESS_MAIN(TestDnsServiceLoopback)
#include "test_dns_service_loopback.moc"
