// Whole diagnostics runs against real peers on loopback: the HTTPS/WebSocket
// probe fixture as the probe service, unbound for DoH and DoT, coturn for
// STUN, caddy for QUIC, a local TCP listener as "the internet". Only the
// operating system's resolver is scripted: it cannot be made to answer the
// test name, or to lie, on this machine.

#include "peers.h"

#include "services/diagnostics_service.h"
#include "support/await.h"
#include "support/loopback_peers.h"

#include <QtTest>

using namespace halyard;
using namespace std::chrono_literals;

using halyard::test::SilentTcp;
using halyard::test::UdpPeer;

namespace {

// Answers from two flags instead of the machine's DNS. Tests reach them through Setup::system, and
// they are read anew at each lookup. With both off it behaves honestly: the test name resolves and
// other names get an empty list.
class ScriptedSystemResolver : public SystemResolver {
public:
    bool redirectsNxdomain = false;
    bool answersNothing = false;
    QCoro::Task<QStringList> lookup(QString name, std::chrono::milliseconds) override
    {
        // Checked first, so this flag silences the test name too and overrides redirectsNxdomain.
        if (answersNothing)
            co_return QStringList{};
        // The test name resolves even while redirectsNxdomain is set, so a run can pass
        // dns_resolution and still fail dns_hijack.
        if (name == DnsService::testName)
            co_return QStringList{QStringLiteral("1.1.1.1")};
        if (redirectsNxdomain && name.endsWith(QStringLiteral(".invalid")))
            co_return QStringList{QStringLiteral("192.0.2.66")};
        co_return QStringList{};
    }
};

// Runs the generator to its end, or until stopAfter reports have arrived, and returns them in
// order. The default of -1 matches no list size, so it means no limit.
QList<DiagnosticsReport> collect(QCoro::AsyncGenerator<DiagnosticsReport> run, int stopAfter = -1)
{
    // The lambda captures nothing and takes both values as parameters. Parameters are moved into
    // the coroutine frame and live as long as it does, while captures would live in the lambda
    // object and could be gone after a suspension.
    auto drive = [](QCoro::AsyncGenerator<DiagnosticsReport> run,
                    int stopAfter) -> QCoro::Task<QList<DiagnosticsReport>> {
        QList<DiagnosticsReport> reports;
        for (auto it = co_await run.begin(); it != run.end(); co_await ++it) {
            reports << *it;
            // Leaving the loop abandons the generator in the middle of the run. lazyAndCancelled
            // relies on this to act as a listener that stops.
            if (reports.size() == stopAfter)
                break;
        }
        co_return reports;
    };
    // Blocks the calling test until the coroutine has finished, so the tests themselves can stay
    // plain functions.
    return test::await(drive(std::move(run), stopAfter));
}

// An id that is not in the report gives a null string, which matches no status name, so a
// comparison fails instead of reading out of range.
QString statusOf(const DiagnosticsReport &report, const QString &id)
{
    for (const auto &result : report.results)
        if (result.id == id)
            return testStatusName(result.status);
    return QString();
}

// Gives nullopt both for a missing id and for a result without a detail. Check statusOf as well
// where the difference matters.
std::optional<QString> detailOf(const DiagnosticsReport &report, const QString &id)
{
    for (const auto &result : report.results)
        if (result.id == id)
            return result.detail;
    return std::nullopt;
}

// Plain HTTP on loopback answering every request with one fixed response,
// as a connectivity-check host, or a sign-in page in front of it, would.
class FixedHttp : public QTcpServer {
public:
    explicit FixedHttp(QByteArray answer) : m_answer(std::move(answer))
    {
        // Port 0 lets the system pick a free port, which url() reads back through serverPort(). A
        // failed listen shows only in isListening(), so the test has to check that before using
        // the server.
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting sockets, hence the loop until
            // none is left.
            while (QTcpSocket *socket = nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    // A request header can arrive in pieces, so the bytes are gathered until the
                    // blank line that ends it has been seen.
                    m_request += socket->readAll();
                    if (m_request.contains("\r\n\r\n")) {
                        socket->write(m_answer);
                        // Closes only after the pending answer has been written out, which agrees
                        // with the Connection: close header in httpAnswer.
                        socket->disconnectFromHost();
                    }
                });
            }
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/check").arg(serverPort()); }

private:
    QByteArray m_answer;
    QByteArray m_request;
};

// Computes Content-Length from the body, so an empty body gives 0. Further headers can ride on
// statusLine, separated by CRLF but without a trailing one, as the 302 answer with its Location
// does.
QByteArray httpAnswer(const QByteArray &statusLine, const QByteArray &body)
{
    return statusLine + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" +
           body;
}

} // namespace

// The peers are started once and shared by all tests. Each test takes a fresh Setup, changes the
// fields its case is about, builds a service from it and gathers the reports with collect(). Since
// setup() reads the ports of running peers, it has to come after initTestCase. What the shared
// fixture has logged carries over from test to test, so a test that looks at the log must first
// note where it stood.
class TestDiagnosticsLoopback : public QObject {
    Q_OBJECT

    peers::Certs m_certs;
    peers::Coturn m_coturn;
    peers::Caddy m_caddy;
    peers::Unbound m_unbound;
    peers::ProbeFixture m_fixture;
    // A second probe fixture, used as the endpoint by the row that expects a captive portal.
    // Keeping it apart leaves m_fixture healthy for the other tests.
    peers::ProbeFixture m_portal;
    SilentTcp m_internet;
    // Takes the place of coturn or caddy in the tests that expect "no response". The packet
    // arrives at an open port and the probe has to run into its reply limit.
    UdpPeer m_sink;
    // No NetworkManager configuration: a run without the probe service must
    // not ask the machine's own connectivity check, which is on the internet.
    QTemporaryDir m_noNetworkManager;

    // What a test may change before it calls service(). The strings and options are read at that
    // moment, so later changes to them do not reach the built service. The resolver is shared by
    // pointer.
    struct Setup {
        std::shared_ptr<ScriptedSystemResolver> system = std::make_shared<ScriptedSystemResolver>();
        QString endpoint;
        ProbeOptions probes;
        DiagnosticsOptions options;
    };

    // The healthy baseline: with nothing changed, the probes and the resolvers point at peers on
    // this machine. A test then breaks one thing at a time, which ties the outcome to that change.
    Setup setup()
    {
        Setup s;
        s.endpoint = m_fixture.origin();
        s.probes.stunHost = s.probes.quicHost = QStringLiteral("127.0.0.1");
        s.probes.stunPort = m_coturn.port();
        s.probes.quicPort = m_caddy.port();
        s.probes.tcpPort = m_internet.serverPort();
        // The peers use certificates made for this test run, which no system store knows. The
        // probes get the CA here and the DNS service gets it separately in service(). Without
        // either, that side's TLS connections would fail.
        s.probes.extraCaCertificates = m_certs.ca();
        s.options.primaryHost = QStringLiteral("127.0.0.1");
        s.options.secondaryHost = QStringLiteral("127.0.0.1");
        s.options.dotPort = m_unbound.dotPort();
        s.options.traceUrl = m_fixture.url(QStringLiteral("/trace"));
        s.options.networkManagerRoot = m_noNetworkManager.path();
        return s;
    }

    // Builds a new DnsService and Probes on each call, so tests do not share those objects.
    std::unique_ptr<DiagnosticsService> service(const Setup &s)
    {
        DnsServiceOptions dns;
        dns.extraCaCertificates = m_certs.ca();
        dns.systemResolver = s.system;
        return std::make_unique<DiagnosticsService>(std::make_shared<DnsService>(dns),
                                                    DistributionEndpoint{s.endpoint, false},
                                                    std::make_shared<Probes>(s.probes), s.options);
    }

    // Selects unbound for both encrypted transports. The DoH URL carries its own port, while DoT
    // gets only a host name here and its port through options.dotPort, so the two must be set up
    // together.
    DnsSettings settings() const
    {
        return DnsSettings{}.copyWith({.mode = DnsMode::custom,
                                       .customDohUrl = m_unbound.dohUrl(),
                                       .customDotHost = QStringLiteral("localhost")});
    }

private slots:
    // Qt Test runs this before the other slots and skips them if it fails. The certificates come
    // first because caddy, unbound and both fixtures are started with them.
    void initTestCase()
    {
        QVERIFY(m_certs.generate());
        QVERIFY(m_coturn.start());
        QVERIFY(m_caddy.start(m_certs));
        QVERIFY(m_unbound.start(m_certs));
        QVERIFY(m_fixture.start(m_certs));
        QVERIFY(m_portal.start(m_certs, true));
        QVERIFY(m_internet.isListening());
    }

    // Every peer is healthy: every test the peers can pass passes, and the
    // report is what we work out by hand.
    void fullRunAgainstHealthyPeers()
    {
        auto diagnostics = service(setup());
        const auto reports = collect(diagnostics->run(settings()));
        // One report with everything pending, two for each of the 14 tests and a closing one: 2 *
        // 14 + 2 = 30. The closing report is the one checked for finishedAt below.
        QCOMPARE(reports.size(), 2 * 14 + 2);

        const DiagnosticsReport &first = reports.first();
        QCOMPARE(first.results.size(), 14);
        for (const auto &result : first.results)
            QCOMPARE(result.status, TestStatus::pending);
        QVERIFY(!first.finishedAt);

        // Report 2k+1 shows test k running, report 2k+2 its outcome.
        for (int k = 0; k < 14; ++k) {
            QCOMPARE(reports[2 * k + 1].results[k].status, TestStatus::running);
            QVERIFY(reports[2 * k + 2].results[k].status != TestStatus::running);
            QVERIFY(reports[2 * k + 2].results[k].completedAt);
            // The next test must still be pending when this one reports its outcome, which shows
            // that tests run one after another. The guard skips k = 13, which has no successor.
            if (k + 1 < 14)
                QCOMPARE(reports[2 * k + 2].results[k + 1].status, TestStatus::pending);
        }

        const DiagnosticsReport &last = reports.last();
        QVERIFY(last.finishedAt);
        QCOMPARE(last.startedAt, first.startedAt);
        for (const char *id : {"internet_reachability", "captive_portal", "latency", "dns_resolution", "doh", "dot",
                               "dns_hijack", "https_reachability", "tls_handshake", "quic", "websocket", "udp"})
            QVERIFY2(
                statusOf(last, id) == "pass",
                qPrintable(QStringLiteral("%1: %2 %3").arg(id, statusOf(last, id), detailOf(last, id).value_or(""))));
        // The machine's own interfaces decide these two; both weigh nothing.
        QCOMPARE(statusOf(last, "ipv4"), Probes::hasAddress(QAbstractSocket::IPv4Protocol) ? "pass" : "fail");
        // A missing IPv6 address is only a warning, whereas a missing IPv4 address is a failure.
        QCOMPARE(statusOf(last, "ipv6"), Probes::hasAddress(QAbstractSocket::IPv6Protocol) ? "pass" : "warn");

        QCOMPARE(last.interferenceScore, 0);
        QCOMPARE(last.level(), InterferenceLevel::none);
        QCOMPARE(last.latencyBucket, std::optional<QString>(QStringLiteral("0-20"))); // loopback
        QCOMPARE(detailOf(last, "https_reachability"), std::optional<QString>(QStringLiteral("HTTP 200")));
        // The number in front is a measured time and differs from run to run, so only the unit is
        // checked.
        QVERIFY(detailOf(last, "internet_reachability")->endsWith(QStringLiteral(" ms")));
        // The bucket rides along on every report after the latency test.
        QCOMPARE(reports[2 * 4 + 1].latencyBucket, std::nullopt);
        // Latency is test 4 counting from 0. Report 9 shows it running, still without a bucket,
        // report 10 brings its outcome, and report 11, where test 5 is running, must carry the
        // same bucket.
        QCOMPARE(reports[2 * 4 + 2].latencyBucket, last.latencyBucket);
        QCOMPARE(reports[2 * 5 + 1].latencyBucket, last.latencyBucket);
    }

    // The worked example: a lying system resolver fails the hijack test and
    // a QUIC peer that swallows the packet warns: (20 + 3) / 90 -> 26, low.
    void hijackedAndQuicSilent()
    {
        Setup s = setup();
        // Set through the shared pointer, so the resolver handed to the service is the one that
        // lies.
        s.system->redirectsNxdomain = true;
        s.probes.quicPort = m_sink.port();
        // The silent peer makes the QUIC probe use up its whole reply limit, so a short one keeps
        // the test quick.
        s.probes.limits.reply = 300ms;
        auto diagnostics = service(s);
        const auto last = collect(diagnostics->run(settings())).last();
        QCOMPARE(last.results.size(), 14);
        QCOMPARE(statusOf(last, "dns_hijack"), QStringLiteral("fail"));
        QCOMPARE(detailOf(last, "dns_hijack"), std::optional<QString>(QStringLiteral("NXDOMAIN redirected")));
        QCOMPARE(statusOf(last, "quic"), QStringLiteral("warn"));
        QCOMPARE(detailOf(last, "quic"), std::optional<QString>(QStringLiteral("no response")));
        // 23 / 90 is 25.6 percent, so this also pins rounding to nearest: cutting off the fraction
        // would give 25.
        QCOMPARE(last.interferenceScore, 26);
        QCOMPARE(last.level(), InterferenceLevel::low);
    }

    // Statuses and details are compared by position in the report, so a row must list them in the
    // service's fixed order. Variant 0 names its tests out of order on purpose and is checked for
    // order and score only, which is why its other columns hold "*".
    void selectedRuns_data()
    {
        QTest::addColumn<int>("variant");
        QTest::addColumn<QStringList>("only");
        QTest::addColumn<QStringList>("statuses");
        QTest::addColumn<QStringList>("details");
        QTest::addColumn<int>("score");
        // variant 0: healthy; 1: no route out and STUN swallowed; 3: behind a
        // captive portal; 4: hijack detection off (without the probe service:
        // withoutTheProbeService)
        QTest::newRow("only, in the fixed order")
            << 0 << QStringList{"udp", "ipv4"} << QStringList{"*", "pass"} << QStringList{"*", "*"} << 0;
        // Both tests fail and the score must still be 0: without a way out, failures say nothing
        // about interference.
        QTest::newRow("no route out scores 0")
            << 1 << QStringList{"internet_reachability", "udp"} << QStringList{"fail", "fail"}
            << QStringList{"detailNoRoute", "no response"} << 0;
        QTest::newRow("captive portal") << 3 << QStringList{"captive_portal"} << QStringList{"fail"}
                                        << QStringList{"detailCaptivePortal"} << 0;
        QTest::newRow("hijack detection off") << 4 << QStringList{"dns_resolution", "dns_hijack"}
                                              << QStringList{"pass", "skipped"} << QStringList{"", ""} << 0;
    }
    void selectedRuns()
    {
        QFETCH(int, variant);
        QFETCH(QStringList, only);
        QFETCH(QStringList, statuses);
        QFETCH(QStringList, details);
        QFETCH(int, score);
        Setup s = setup();
        DnsSettings dns = settings();
        if (variant == 1) {
            // Nothing is expected to listen on a port from freePort(), so the connection attempt
            // fails, unlike the packet to m_sink, which is swallowed.
            s.probes.tcpPort = peers::freePort();
            s.probes.stunPort = m_sink.port();
            s.probes.limits.reply = 300ms;
        } else if (variant == 3) {
            s.endpoint = m_portal.origin();
        } else if (variant == 4) {
            dns = dns.copyWith({.hijackDetection = false});
        }
        auto diagnostics = service(s);
        // The selection goes in as a set, which has no order of its own. The order of the results
        // can therefore come only from the service.
        const auto reports = collect(diagnostics->run(dns, true, QSet<QString>(only.begin(), only.end())));
        // A selected run reports by the same pattern as a full one: two tests give 2 * 2 + 2 = 6
        // reports, one test gives 4.
        QCOMPARE(reports.size(), 2 * only.size() + 2);
        const DiagnosticsReport &last = reports.last();
        QStringList ids;
        for (const auto &result : last.results)
            ids << result.id;
        // Filters the service's own table, so the expected ids follow its order and not that of
        // the row.
        QStringList expected;
        for (const auto &test : DiagnosticsService::tests())
            if (only.contains(test.id))
                expected << test.id;
        QCOMPARE(ids, expected);
        // The expected list above would follow a reordered table, so this row also spells the
        // order out: asked for udp, ipv4, the report has ipv4 first.
        if (variant == 0)
            QCOMPARE(ids, (QStringList{"ipv4", "udp"}));
        for (int i = 0; i < only.size() && variant != 0; ++i) {
            QCOMPARE(testStatusName(last.results[i].status), statuses[i]);
            // A missing detail and an empty one count as equal here, which is how a row says "no
            // detail" with "".
            QCOMPARE(last.results[i].detail.value_or(QString()), details[i]);
        }
        QCOMPARE(last.interferenceScore, score);
    }

    // Without the probe service the captive-portal test asks what
    // NetworkManager's connectivity check asks, and HTTPS and TLS go to the
    // resolver's DoH host; each says which host it used. WebSocket has
    // nothing to talk to.
    void withoutTheProbeService_data()
    {
        QTest::addColumn<QString>("check"); // "online", "portal", "redirect", "closed", "off", "" (none)
        QTest::addColumn<bool>("dohUp");
        QTest::addColumn<QStringList>("statuses");
        QTest::addColumn<QStringList>("details"); // "~x": starts with x
        const QString unavailable = QStringLiteral("detailProbeUnavailable");
        QTest::newRow("the check answers as expected")
            << "online" << true << QStringList{"pass", "pass", "pass", "skipped"}
            << QStringList{"127.0.0.1", "~localhost · HTTP ", "localhost", unavailable};
        QTest::newRow("a sign-in page answers the check")
            << "portal" << true << QStringList{"fail", "pass", "pass", "skipped"}
            << QStringList{"detailCaptivePortal", "~localhost · HTTP ", "localhost", unavailable};
        QTest::newRow("the check is redirected")
            << "redirect" << true << QStringList{"fail", "pass", "pass", "skipped"}
            << QStringList{"detailCaptivePortal", "~localhost · HTTP ", "localhost", unavailable};
        // An unreachable check host is only a warning, since it does not prove a sign-in page. The
        // text after each host is an error message, so only the start is compared.
        QTest::newRow("the check host is down, so is the resolver")
            << "closed" << false << QStringList{"warn", "fail", "fail", "skipped"}
            << QStringList{"~127.0.0.1 · ", "~localhost · ", "~localhost · ", unavailable};
        // The configuration still names a working check address in this row, so the skip can come
        // only from enabled=false.
        QTest::newRow("the check is switched off")
            << "off" << true << QStringList{"skipped", "pass", "pass", "skipped"}
            << QStringList{"detailNoConnectivityCheck", "~localhost · HTTP ", "localhost", unavailable};
        QTest::newRow("no check configured")
            << "" << true << QStringList{"skipped", "pass", "pass", "skipped"}
            << QStringList{"detailNoConnectivityCheck", "~localhost · HTTP ", "localhost", unavailable};
    }
    void withoutTheProbeService()
    {
        QFETCH(QString, check);
        QFETCH(bool, dohUp);
        QFETCH(QStringList, statuses);
        QFETCH(QStringList, details);
        const QByteArray online("NetworkManager is online");
        // Only "portal" and "redirect" change what the server says. The remaining cases get the
        // healthy answer and differ in the configuration written below.
        FixedHttp server(check == "portal"     ? httpAnswer("HTTP/1.1 200 OK", "<html>Log in to the hotel Wi-Fi</html>")
                         : check == "redirect" ? httpAnswer("HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:9/", "")
                                               : httpAnswer("HTTP/1.1 200 OK", online + "\n"));
        QVERIFY(server.isListening());
        const QString uri =
            check == "closed" ? QStringLiteral("http://127.0.0.1:%1/check").arg(peers::freePort()) : server.url();
        // For an empty check nothing is written here, so the service finds a root without any
        // NetworkManager configuration.
        QTemporaryDir root;
        if (!check.isEmpty()) {
            QVERIFY(QDir().mkpath(root.filePath("etc/NetworkManager/conf.d")));
            QFile main(root.filePath("etc/NetworkManager/NetworkManager.conf"));
            QVERIFY(main.open(QIODevice::WriteOnly));
            main.write("[main]\nplugins=keyfile\n\n[connectivity]\nuri=" + uri.toUtf8() + "\n");
            main.close();
            // Splits the settings over two files, so the service has to merge them. The snippet
            // repeats the [connectivity] section without a uri, and the address from the main file
            // must survive that. With "off", the snippet's enabled=false must take effect
            // alongside it.
            QFile snippet(root.filePath("etc/NetworkManager/conf.d/90-check.conf"));
            QVERIFY(snippet.open(QIODevice::WriteOnly));
            // Still buffered at this point. The file is closed, and so flushed, when the block
            // ends, which is before the service is built.
            snippet.write(check == "off" ? "[connectivity]\nenabled=false\n" : "[connectivity]\ninterval=300\n");
        }

        Setup s = setup();
        // An empty endpoint is what makes this a run without the probe service. The fixture keeps
        // running but is not offered to the probes.
        s.endpoint.clear();
        s.options.networkManagerRoot = root.path();
        DnsSettings dns = settings();
        // Moves DoH to a port where nothing is expected to listen but keeps the host name, so the
        // details still begin with localhost.
        if (!dohUp)
            dns =
                dns.copyWith({.customDohUrl = QStringLiteral("https://localhost:%1/dns-query").arg(peers::freePort())});
        auto diagnostics = service(s);
        const QStringList ids{"captive_portal", "https_reachability", "tls_handshake", "websocket"};
        const auto last = collect(diagnostics->run(dns, true, QSet<QString>(ids.begin(), ids.end()))).last();
        for (int i = 0; i < ids.size(); ++i) {
            const QString detail = detailOf(last, ids[i]).value_or(QString());
            const QString shown = ids[i] + ": " + statusOf(last, ids[i]) + " " + detail;
            QVERIFY2(statusOf(last, ids[i]) == statuses[i], qPrintable(shown));
            if (details[i].startsWith('~'))
                QVERIFY2(detail.startsWith(details[i].mid(1)) && detail.size() > details[i].size() - 1,
                         qPrintable(shown));
            else
                QVERIFY2(detail == details[i], qPrintable(shown));
        }
        // Measured against the resolver, HTTPS and TLS count: a default
        // build now scores what it sees instead of skipping them.
        const bool failed = statuses[1] == "fail";
        // Either both fail and the score is 100, or both pass and it is 0. The 100 holds although
        // captive_portal only warns and websocket is skipped in that row, and the 0 holds in the
        // rows where captive_portal fails.
        QCOMPARE(last.interferenceScore, failed ? 100 : 0);
    }

    // With the system resolver failing, hijack detection is not attempted.
    void hijackSkippedWhenSystemDnsFails()
    {
        Setup s = setup();
        // Even the test name gets no answer now, so dns_resolution fails. An empty answer for a
        // made-up name would then prove nothing about honesty, and dns_hijack has to be skipped,
        // not passed.
        s.system->answersNothing = true;
        auto diagnostics = service(s);
        const auto last =
            collect(diagnostics->run(settings(), true, QSet<QString>{"dns_resolution", "dns_hijack"})).last();
        QCOMPARE(statusOf(last, "dns_resolution"), QStringLiteral("fail"));
        QCOMPARE(statusOf(last, "dns_hijack"), QStringLiteral("skipped"));
        QCOMPARE(detailOf(last, "dns_hijack"), std::optional<QString>(QStringLiteral("detailDnsUnavailable")));
    }

    // Nothing runs before the sequence is listened to, and a listener that
    // stops ends the run: later tests never reach the network.
    void lazyAndCancelled()
    {
        Setup s = setup();
        auto diagnostics = service(s);
        const QSet<QString> only{"https_reachability", "websocket"};
        // The fixture is shared, so its log may already hold requests from earlier tests. The
        // count taken here marks where this test begins.
        const auto before = m_fixture.lines(100);
        {
            // Created and destroyed without being iterated. The wait inside the scope runs the
            // event loop, so a run that started by itself would have time to leave a request in
            // the log.
            auto run = diagnostics->run(settings(), true, only);
            QTest::qWait(200);
        }
        // The four reports are: both pending, HTTPS running, HTTPS done, WebSocket running.
        // Stopping there ends the run after the WebSocket test is announced but before it may
        // connect.
        const auto reports = collect(diagnostics->run(settings(), true, only), 4);
        QCOMPARE(reports.size(), 4);
        QCOMPARE(reports[3].results[1].status, TestStatus::running);
        // Gives a request that escaped the cancellation time to show up before the log is read.
        QTest::qWait(300);
        const auto lines = m_fixture.lines().mid(before.size());
        // One line settles both claims. A second reachability request would mean that the unheard
        // run had started, and a WebSocket line that the stopped run had gone on.
        QCOMPARE(lines, QList<QByteArray>{"REQUEST /probe/reachability Halyard/1.0"});
    }

    // The two sources name different countries, TR from the fixture's own endpoint and DE from its
    // trace page, so the result shows which of them was used.
    void enrich_data()
    {
        QTest::addColumn<QString>("endpoint"); // "fixture", "closed" or "" (not configured)
        QTest::addColumn<QString>("trace");
        QTest::addColumn<QString>("country"); // "??": the network's own stays
        QTest::newRow("own endpoint first") << "fixture"
                                            << "/trace"
                                            << "TR";
        QTest::newRow("own endpoint down: trace page") << "closed"
                                                       << "/trace"
                                                       << "DE";
        QTest::newRow("not configured: trace page") << ""
                                                    << "/trace"
                                                    << "DE";
        QTest::newRow("trace without loc keeps own") << ""
                                                     << "/trace-without-loc"
                                                     << "??";
        QTest::newRow("trace page missing keeps own") << ""
                                                      << "/missing"
                                                      << "??";
    }
    // Starts from a network that already has a country, so a lookup that finds nothing can be told
    // from one that wipes the value.
    void enrich()
    {
        QFETCH(QString, endpoint);
        QFETCH(QString, trace);
        QFETCH(QString, country);
        Setup s = setup();
        s.endpoint = endpoint == "fixture"  ? m_fixture.origin()
                     : endpoint == "closed" ? QStringLiteral("https://localhost:%1").arg(peers::freePort())
                                            : QString();
        s.options.traceUrl = m_fixture.url(trace);
        auto diagnostics = service(s);
        NetworkInfo network;
        network.transport = TransportType::wifi;
        network.country = QStringLiteral("??");
        network.hasIpv6 = true;
        const NetworkInfo enriched = test::await(diagnostics->enrich(network));
        QCOMPARE(enriched.country, std::optional<QString>(country));
        // Only the country may change: the fields that enrich() has no news about must come back
        // as they went in.
        QCOMPARE(enriched.transport, TransportType::wifi);
        QVERIFY(enriched.hasIpv6);
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestDiagnosticsLoopback)
#include "test_diagnostics_loopback.moc"
