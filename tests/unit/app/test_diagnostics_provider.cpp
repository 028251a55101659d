// The diagnostics holder: the export text byte for byte, one run at a time,
// cancellation releasing a waiting start, disposal during a run, and the
// activity log entries. Runs go to local peers only: a TCP listener, a UDP
// responder for STUN and QUIC, closed ports for the resolvers.

#include "integration/peers.h"
#include "models/diagnostics_export.h"
#include "providers/activity_provider.h"
#include "providers/diagnostics_provider.h"
#include "providers/dns_settings_provider.h"
#include "providers/holder_registry.h"
#include "providers/protection_provider.h"
#include "providers/provider_scope.h"

#include <QNetworkDatagram>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "support/await.h"
#include "support/loopback_peers.h"

using namespace halyard;
using namespace std::chrono_literals;

using halyard::test::OnlyTestName;
using halyard::test::UdpResponder;

namespace {

// Long enough for a test to see QUIC under way and act before the wait runs
// out; the window after it outlasts the wait and whatever its end sets off.
constexpr auto kQuicWait = 500ms;
// Comes to 800 ms. The tests count it from after the cancel or disposal, when part of the 500 ms
// wait is already spent, so the wait surely ends inside this window.
constexpr auto kPastQuicWait = kQuicWait + 300ms;

// Parameters live in the coroutine's frame (a capturing lambda's would not).
QCoro::Task<void> startAndMark(DiagnosticsProvider *diagnostics, bool *done)
{
    // The flag is set only once start() hands control back, whether the run finished, was refused
    // because another one is under way, or was cut short. Nothing of the holder is touched after
    // this await, so the holder may be gone by then, but the flag must outlive the coroutine.
    co_await diagnostics->start();
    *done = true;
}

// Builds one report row by hand. The category is derived from the id, so a row can't contradict
// the grouping the service itself uses.
TestResult result(const QString &id, TestStatus status, std::optional<QString> detail = std::nullopt,
                  std::optional<qint64> latency = std::nullopt)
{
    return TestResult{id, DiagnosticsService::categoryOf(id), status, detail, latency, std::nullopt};
}

} // namespace

// Each test builds its own holders, but the TCP listener and the UDP responder are shared by the
// whole class. A test that changes the responder has to put it back, or the next run meets a
// silent peer.
class TestDiagnosticsProvider : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Gives each call of holders() its own settings file (p1.conf, p2.conf and so on), so the log
    // entries and DNS choice of one test can't leak into the counts of another.
    int m_counter = 0;
    QTcpServer m_internet;
    UdpResponder m_udp;

    // Declaration order matters: members are destroyed in reverse, so the diagnostics holder goes
    // before the DNS and activity holders it was given as raw pointers. Moving the struct is fine,
    // because the pointed-to objects keep their addresses.
    struct Holders {
        std::shared_ptr<StorageService> storage;
        std::unique_ptr<ActivityProvider> activity;
        std::unique_ptr<DnsSettingsProvider> dns;
        std::unique_ptr<DiagnosticsProvider> diagnostics;
    };

    // Wires a complete diagnostics holder to loopback peers. The argument becomes the probes'
    // reply limit: tests that keep the responder silent pass a short one so the wait ends soon,
    // the others take the roomier default.
    Holders holders(std::chrono::milliseconds quicWait = 2s)
    {
        Holders h;
        h.storage = std::make_shared<StorageService>(
            std::make_shared<SettingsPreferenceStore>(m_dir.filePath(QStringLiteral("p%1.conf").arg(++m_counter))));
        h.activity = std::make_unique<ActivityProvider>(std::make_shared<ActivityLogService>(h.storage));
        DnsServiceOptions dnsOptions;
        dnsOptions.timeLimit = 2s;
        dnsOptions.systemResolver = std::make_shared<OnlyTestName>();
        auto dns = std::make_shared<DnsService>(dnsOptions);
        h.dns = std::make_unique<DnsSettingsProvider>(h.storage, dns);
        // Awaited so that the custom resolver is set before any run can start. The holder and the
        // diagnostics service below share the same DnsService object.
        test::await(h.dns->setCustom(QStringLiteral("https://localhost:%1/dns-query").arg(peers::freePort()),
                                     QStringLiteral("localhost")));

        ProbeOptions probes;
        // One responder plays both the STUN and the QUIC peer on the same port, so silencing it
        // takes away the replies to both.
        probes.stunHost = probes.quicHost = QStringLiteral("127.0.0.1");
        probes.stunPort = probes.quicPort = m_udp.port();
        probes.tcpPort = m_internet.serverPort();
        probes.limits.reply = quicWait;
        DiagnosticsOptions options;
        options.primaryHost = options.secondaryHost = QStringLiteral("127.0.0.1");
        options.dotPort = peers::freePort();
        auto service = std::make_shared<DiagnosticsService>(dns, DistributionEndpoint{},
                                                            std::make_shared<Probes>(probes), options);
        h.diagnostics = std::make_unique<DiagnosticsProvider>(h.dns.get(), h.activity.get(), service);
        return h;
    }

    // An id that isn't in the report gives an empty string, which matches no status name. Polling
    // with it therefore just keeps waiting while the row is absent.
    static QString statusOf(const DiagnosticsReport &report, const QString &id)
    {
        for (const auto &r : report.results)
            if (r.id == id)
                return testStatusName(r.status);
        return QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Port 0 lets the system pick a free one; holders() reads the chosen port back, so this
        // has to happen before the first test.
        QVERIFY(m_internet.listen(QHostAddress::LocalHost, 0));
    }

    // In the scope it is built from the DNS settings and activity holders
    // (created first) and the container's runner, and nothing else.
    void offeredInTheScope()
    {
        // Only the storage is taken from here; the scope below creates its own holders from the
        // services container.
        auto h = holders();
        auto services = std::make_shared<AppServices>();
        services->storage = h.storage;
        services->dns = std::make_shared<DnsService>();
        services->activityLog = std::make_shared<ActivityLogService>(h.storage);
        services->diagnostics = std::make_shared<DiagnosticsService>(services->dns, DistributionEndpoint{});
        ProviderScope scope(services);
        registerStateHolders(scope);
        auto *diagnostics = scope.read<DiagnosticsProvider>();
        QVERIFY(diagnostics);
        QVERIFY(scope.isCreated(typeid(DnsSettingsProvider)));
        QVERIFY(scope.isCreated(typeid(ActivityProvider)));
        QVERIFY(!scope.isCreated(typeid(ProtectionProvider)));
        // A second read must give the same object, not a new holder with its own run state.
        QCOMPARE(scope.read<DiagnosticsProvider>(), diagnostics);
        QVERIFY(!diagnostics->running());
    }

    // The two optional parts are tested both present and both absent: the country extends the
    // network line and the bucket extends the score line, and without them no separator is left
    // behind.
    void exportText_data()
    {
        QTest::addColumn<bool>("country");
        QTest::addColumn<bool>("bucket");
        QTest::addColumn<QString>("network");
        QTest::addColumn<QString>("score");
        QTest::newRow("country and bucket") << true << true << "network: wifi · TR\n"
                                            << "interference score: 26 · latency 20-40 ms\n";
        QTest::newRow("neither") << false << false << "network: wifi\n"
                                 << "interference score: 26\n";
    }
    void exportText()
    {
        QFETCH(bool, country);
        QFETCH(bool, bucket);
        QFETCH(QString, network);
        QFETCH(QString, score);
        DiagnosticsReport report = DiagnosticsReport::empty();
        // The time carries 123 ms and the extra 456 is the microsecond part, which together print
        // as .123456.
        report.startedAt = LocalTime{QDateTime(QDate(2025, 3, 1), QTime(10, 15, 30, 123), Qt::LocalTime), 456};
        report.interferenceScore = 26;
        if (bucket)
            report.latencyBucket = QStringLiteral("20-40");
        // Covers each shape of row: bare, latency with detail, detail alone, latency alone. Two of
        // the five pass, hence "2/5": warn, fail and skipped count towards the total only.
        report.results = {result("ipv4", TestStatus::pass), result("latency", TestStatus::pass, "20-40", 12),
                          result("dns_hijack", TestStatus::fail, "NXDOMAIN redirected"),
                          result("quic", TestStatus::warn, std::nullopt, 7),
                          result("an_id_well_over_24_chars", TestStatus::skipped)};
        // Ids are padded to 24 columns and followed by one space. "ipv4" gets 20 spaces of
        // padding, while the last id is exactly 24 characters long and gets none.
        const QString expected = QStringLiteral("Halyard diagnostics\n"
                                                "started: 2025-03-01T10:15:30.123456\n") +
                                 network +
                                 QStringLiteral("resolver: Quad9\n"
                                                "profile: Default Safe\n") +
                                 score +
                                 QStringLiteral("passed: 2/5\n"
                                                "---\n"
                                                "ipv4                     pass\n"
                                                "latency                  pass (12 ms) — 20-40\n"
                                                "dns_hijack               fail — NXDOMAIN redirected\n"
                                                "quic                     warn (7 ms)\n"
                                                "an_id_well_over_24_chars skipped\n");
        const QString text = DiagnosticsProvider::exportReport(
            report, country ? std::optional<QString>(QStringLiteral("TR")) : std::nullopt,
            QStringLiteral("Default Safe"), QStringLiteral("Quad9"), QStringLiteral("wifi"));
        QCOMPARE(text, expected);
        QCOMPARE(text.toUtf8(), expected.toUtf8());
    }

    // The copy a person reads: titles, "detail..." keys and the level come
    // from the language's table; a system's own message stays as it is.
    void theReadCopyIsInWords()
    {
        DiagnosticsReport report = DiagnosticsReport::empty();
        report.startedAt = LocalTime::now();
        report.interferenceScore = 26;
        report.results = {result("ipv4", TestStatus::pass),
                          result("captive_portal", TestStatus::warn, "detailNoConnectivityCheck"),
                          result("dns_hijack", TestStatus::fail, "NXDOMAIN redirected")};
        const QString text = diagnosticsReportText(
            report, std::nullopt, QStringLiteral("P"), QStringLiteral("R"), QStringLiteral("wifi"),
            reportWording(report, [](const QString &key) { return "<" + key + ">"; }));
        const QStringList lines = text.split(QLatin1Char('\n'));
        // The label key is computed from the report's own level, so this test doesn't fix which
        // level a score of 26 belongs to.
        QVERIFY2(
            lines.contains(QStringLiteral("interference score: 26 (<%1>)").arg(interferenceLabelKey(report.level()))),
            qPrintable(text));
        QVERIFY2(lines.contains(QStringLiteral("<test_captive_portal>    warn — <detailNoConnectivityCheck>")),
                 qPrintable(text));
        // The title is looked up but the detail isn't, as it doesn't start with "detail". Padding
        // counts the translated title: 17 characters plus 7 spaces, then the separating space.
        QVERIFY2(lines.contains(QStringLiteral("<test_dns_hijack>        fail — NXDOMAIN redirected")),
                 qPrintable(text));
    }

    void emptyReportExportsNothing()
    {
        auto h = holders();
        QVERIFY(!h.diagnostics->hasReport());
        QCOMPARE(h.diagnostics->exportReport(QStringLiteral("TR"), "p", "r", "wifi"), QString());
    }

    // Two starts in a row make one run; the run ends in one log entry.
    void oneRunAtATime()
    {
        auto h = holders();
        QSignalSpy changes(h.diagnostics.get(), &DiagnosticsProvider::changed);
        bool firstDone = false;
        bool secondDone = false;
        // The coroutine runs up to its first suspension inside this call, so running() can be
        // checked without turning the event loop.
        auto first = startAndMark(h.diagnostics.get(), &firstDone);
        QVERIFY(h.diagnostics->running());
        auto second = startAndMark(h.diagnostics.get(), &secondDone);
        QVERIFY(secondDone); // returned at once
        QTRY_VERIFY_WITH_TIMEOUT(firstDone, 20000);
        QVERIFY(!h.diagnostics->running());
        const DiagnosticsReport &report = h.diagnostics->report();
        QCOMPARE(report.results.size(), 14);
        QVERIFY(report.finishedAt);
        // running, 30 reports, not running
        QCOMPARE(changes.size(), 32);
        QCOMPARE(statusOf(report, "udp"), QStringLiteral("pass"));
        QCOMPARE(statusOf(report, "captive_portal"), QStringLiteral("skipped"));

        const auto &events = h.activity->service().events();
        QCOMPARE(int(events.size()), 1);
        QCOMPARE(events.front().kind, ActivityKind::diagnostics);
        QCOMPARE(events.front().title, QStringLiteral("logDiagnosticsFinished"));
        // The pass count is taken from the report itself, so the test checks that the entry and
        // the report agree without fixing how many tests pass on this machine.
        QCOMPARE(events.front().detail, std::optional<QString>(QStringLiteral("%1/14").arg(report.passCount())));
        QCOMPARE(events.front().severity, ActivitySeverity::info);
    }

    // Cancelled while QUIC waits for its reply: start() is released at once,
    // the report stays where it was and the QUIC outcome never arrives.
    void cancelDuringATest()
    {
        // Set before the run starts, so that the QUIC test stays under way long enough to be
        // interrupted.
        m_udp.silent = true;
        auto h = holders(kQuicWait);
        bool done = false;
        auto waiting = startAndMark(h.diagnostics.get(), &done);
        QTRY_VERIFY_WITH_TIMEOUT(statusOf(h.diagnostics->report(), "quic") == "running", 20000);
        h.diagnostics->cancel();
        QVERIFY(!h.diagnostics->running());
        QTRY_VERIFY_WITH_TIMEOUT(done, 500);
        // A copy, to compare with the holder's report after the wait; a reference could follow a
        // late change and hide it.
        const DiagnosticsReport stopped = h.diagnostics->report();
        // qWait keeps the event loop turning, so a late QUIC outcome has its chance to arrive and
        // be noticed.
        QTest::qWait(int(kPastQuicWait.count())); // the QUIC wait runs out in the background
        // Restored before the comparisons, since a failing one returns from the function at once.
        // The second run below also needs the replies.
        m_udp.silent = false;
        QCOMPARE(h.diagnostics->report().results, stopped.results);
        QCOMPARE(statusOf(stopped, "quic"), QStringLiteral("running"));
        QCOMPARE(statusOf(stopped, "websocket"), QStringLiteral("pending"));
        QVERIFY(!stopped.finishedAt);
        QVERIFY(h.diagnostics->hasReport());
        QCOMPARE(int(h.activity->service().events().size()), 0);

        // A new run may start after a cancelled one.
        test::await(h.diagnostics->start());
        QVERIFY(h.diagnostics->report().finishedAt);
    }

    // The holder goes away mid-run; the test under way finishes in the
    // background and touches nothing of it.
    void disposedDuringARun()
    {
        m_udp.silent = true;
        auto h = holders(kQuicWait);
        bool done = false;
        auto waiting = startAndMark(h.diagnostics.get(), &done);
        QTRY_VERIFY_WITH_TIMEOUT(statusOf(h.diagnostics->report(), "quic") == "running", 20000);
        // Destroys the diagnostics holder alone; the activity holder stays alive so that its log
        // can be checked at the end.
        h.diagnostics.reset();
        // The waiting coroutine must still be resumed when its holder is destroyed, not left
        // suspended for good.
        QTRY_VERIFY_WITH_TIMEOUT(done, 500);
        QTest::qWait(int(kPastQuicWait.count()));
        m_udp.silent = false;
        QCOMPARE(int(h.activity->service().events().size()), 0);
    }
};

// Runs without a GUI but with an event loop, which the sockets and timers need. The include after
// it supplies the meta-object code for a Q_OBJECT class defined in a .cpp file.
QTEST_GUILESS_MAIN(TestDiagnosticsProvider)
#include "test_diagnostics_provider.moc"
