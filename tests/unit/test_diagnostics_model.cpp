/*
 * Pins down the rules of the diagnostics report and of the addresses derived from a distribution
 * endpoint, without running a probe. Reports start from the empty report, get results or a score
 * put in by hand, and are then asked for what they derive: level, counts, JSON text, copies and
 * category lists. Qt Test runs each slot ending in _data before its namesake and then calls the
 * namesake once per row. The slots share no state, so they can run in any order or singly.
 */
#include "models/diagnostics.h"
#include "models/distribution_endpoint.h"

#include <QtTest>

using namespace halyard;

namespace {
// Builds a result with its three optional fields empty, so a test that needs a detail, a latency
// or a completion time has to set it itself.
TestResult result(const QString &id, TestCategory category, TestStatus status)
{
    return TestResult{id, category, status, std::nullopt, std::nullopt, std::nullopt};
}
} // namespace

class TestDiagnosticsModel : public QObject {
    Q_OBJECT

private slots:
    // Both edges of each band are listed, because an off-by-one in a threshold shows only there: 9
    // is still none while 10 is low, and 59 is moderate while 60 is high.
    void levelBoundaries_data()
    {
        QTest::addColumn<int>("score");
        QTest::addColumn<QString>("level");
        QTest::addColumn<QString>("labelKey");
        QTest::newRow("0") << 0 << "none"
                           << "interferenceNone";
        QTest::newRow("9") << 9 << "none"
                           << "interferenceNone";
        QTest::newRow("10") << 10 << "low"
                            << "interferenceLow";
        QTest::newRow("29") << 29 << "low"
                            << "interferenceLow";
        QTest::newRow("30") << 30 << "moderate"
                            << "interferenceModerate";
        QTest::newRow("59") << 59 << "moderate"
                            << "interferenceModerate";
        QTest::newRow("60") << 60 << "high"
                            << "interferenceHigh";
        QTest::newRow("100") << 100 << "high"
                             << "interferenceHigh";
    }
    void levelBoundaries()
    {
        QFETCH(int, score);
        QFETCH(QString, level);
        QFETCH(QString, labelKey);
        DiagnosticsReport report = DiagnosticsReport::empty();
        // The level is worked out from this score when asked for, so setting the field is enough.
        report.interferenceScore = score;
        QCOMPARE(interferenceLevelName(report.level()), level);
        QCOMPARE(interferenceLabelKey(report.level()), labelKey);
    }

    void countsIgnoreWarnAndSkipped()
    {
        DiagnosticsReport report = DiagnosticsReport::empty();
        // None of these three states counts as a pass or a failure, so the two counts need not add
        // up to the number of results.
        report.results = {result("ipv6", TestCategory::connectivity, TestStatus::warn),
                          result("dns_hijack", TestCategory::dns, TestStatus::skipped),
                          result("quic", TestCategory::transport, TestStatus::running)};
        QCOMPARE(report.passCount(), 0);
        QCOMPARE(report.failCount(), 0);
        report.results << result("ipv4", TestCategory::connectivity, TestStatus::pass)
                       << result("udp", TestCategory::transport, TestStatus::fail)
                       << result("doh", TestCategory::dns, TestStatus::pass);
        QCOMPARE(report.passCount(), 2);
        QCOMPARE(report.failCount(), 1);
    }

    void jsonKeysInOrderAndOnlyWhenPresent()
    {
        TestResult bare = result("dns_hijack", TestCategory::dns, TestStatus::skipped);
        bare.completedAt = LocalTime::now(); // never serialised
        QCOMPARE(QString::fromStdString(bare.toJson().dump()),
                 QStringLiteral(R"({"id":"dns_hijack","category":"dns","status":"skipped"})"));
        // The title key is the id with "test_" in front, so renaming an id also changes the
        // translation key it needs.
        QCOMPARE(bare.titleKey(), QStringLiteral("test_dns_hijack"));

        // With both optional fields set, they follow the three fixed keys, detail before
        // latency_ms. Comparing the dumped text, not parsed objects, is what makes the key order
        // part of the test.
        TestResult full = result("latency", TestCategory::connectivity, TestStatus::warn);
        full.detail = QStringLiteral("300+");
        full.latencyMs = 310;
        QCOMPARE(QString::fromStdString(full.toJson().dump()),
                 QStringLiteral(
                     R"({"id":"latency","category":"connectivity","status":"warn","detail":"300+","latency_ms":310})"));
    }

    void emptyReportAndCopyWith()
    {
        const DiagnosticsReport empty = DiagnosticsReport::empty();
        QVERIFY(empty.isEmpty());
        // The placeholder start is midnight in local time, not the UTC epoch: at an offset of
        // UTC+3 it lies 10,800,000 ms before it.
        QCOMPARE(empty.startedAt.dateTime, QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::LocalTime));
        QVERIFY(!empty.finishedAt);
        QVERIFY(!empty.latencyBucket);

        DiagnosticsReport started = empty;
        // A start unlike the placeholder, so a copy that fell back to the default would be
        // noticed.
        started.startedAt = LocalTime::fromMSecsSinceEpoch(1700000000123, 456);
        const auto withBucket = started.copyWith({result("latency", TestCategory::connectivity, TestStatus::pass)},
                                                 std::nullopt, 12, QStringLiteral("20-40"));
        const LocalTime end = LocalTime::fromMSecsSinceEpoch(1700000009000);
        // Score and bucket are left out here, so the 12 and "20-40" checked below must have been
        // carried over from the previous copy.
        const auto finished = withBucket.copyWith(withBucket.results, end);
        QCOMPARE(finished.latencyBucket, std::optional<QString>(QStringLiteral("20-40")));
        QCOMPARE(finished.interferenceScore, 12);
        QCOMPARE(finished.startedAt, started.startedAt);
        QCOMPARE(finished.finishedAt, std::optional<LocalTime>(end));
        // A finish time once set stays.
        QCOMPARE(finished.copyWith({}).finishedAt, std::optional<LocalTime>(end));
        // The results are replaced even by an empty list, unlike the other arguments, which keep
        // the old value when omitted. The copy still has a finish time and a score, so emptiness
        // depends on the results.
        QVERIFY(finished.copyWith({}).isEmpty());
    }

    void byCategoryKeepsReportOrder()
    {
        DiagnosticsReport report = DiagnosticsReport::empty();
        // The DNS ids sit between tests of other categories and are not in alphabetical order, so
        // a sorted answer would fail.
        for (const char *id : {"internet_reachability", "dns_resolution", "doh", "dns_hijack", "udp"}) {
            const QString name = QString::fromLatin1(id);
            const auto category = name == "internet_reachability" ? TestCategory::connectivity
                                  : name == "udp"                 ? TestCategory::transport
                                                                  : TestCategory::dns;
            report.results << result(name, category, TestStatus::pass);
        }
        const auto dns = report.byCategory(TestCategory::dns);
        QCOMPARE(dns.size(), 3);
        QCOMPARE(dns[0].id, QStringLiteral("dns_resolution"));
        QCOMPARE(dns[1].id, QStringLiteral("doh"));
        QCOMPARE(dns[2].id, QStringLiteral("dns_hijack"));
    }

    void endpointAddresses_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("ws");
        // A base without a port yields 443, yet the WebSocket address gains no ":443"; a port that
        // is given appears in both.
        QTest::newRow("plain origin") << "https://probe.example.net"
                                      << "probe.example.net" << 443 << "wss://probe.example.net/probe/ws";
        QTest::newRow("with port") << "https://localhost:8443"
                                   << "localhost" << 8443 << "wss://localhost:8443/probe/ws";
    }
    void endpointAddresses()
    {
        QFETCH(QString, base);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, ws);
        const DistributionEndpoint endpoint{base, false};
        QVERIFY(endpoint.isConfigured());
        QCOMPARE(endpoint.probeHostname(), host);
        // Cast because QCOMPARE wants both sides of one type and the column is an int.
        QCOMPARE(int(endpoint.tlsPort()), port);
        QCOMPARE(endpoint.reachability(), base + "/probe/reachability");
        QCOMPARE(endpoint.where(), base + "/probe/where");
        QCOMPARE(endpoint.generate204(), base + "/probe/generate_204");
        QCOMPARE(endpoint.websocketUrl(), ws);
        QVERIFY(!DistributionEndpoint{}.isConfigured());
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestDiagnosticsModel)
#include "test_diagnostics_model.moc"
