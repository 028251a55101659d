/*
 * Drives a DnsSettingsProvider over real settings files and checks what it holds, what it signals
 * and what reaches the store. A test gives the holder a StorageService on a file of its own and a
 * DnsService, changes it through awaited setters or the request functions, and then reads the
 * holder, its changed signal or a second holder opened on the same storage. Lookups go to a
 * resolver that initTestCase starts once for the whole class, or to a local port where nothing was
 * started. The certificates and that resolver are the state the tests share, so both must be up
 * before a lookup runs.
 */
#include "integration/peers.h"
#include "providers/dns_settings_provider.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "support/await.h"

using namespace halyard;
using namespace std::chrono_literals;

class TestDnsSettingsProvider : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Raised before it is used, so the first file is p1.conf, and tests or data rows cannot read
    // each other's settings.
    int m_counter = 0;
    // Generated before anything else: service() takes its extra CA from here and the resolver is
    // started with it.
    peers::Certs m_certs;
    peers::Unbound m_unbound;

    std::shared_ptr<StorageService> freshStorage(const QString &storedSettings = {})
    {
        auto storage = std::make_shared<StorageService>(
            std::make_shared<SettingsPreferenceStore>(m_dir.filePath(QStringLiteral("p%1.conf").arg(++m_counter))));
        // The test is for null, not empty: a null text leaves the key unwritten, while an empty
        // but non-null one would be stored.
        if (!storedSettings.isNull())
            test::await(storage->setString(StorageKeys::dnsSettings, storedSettings));
        return storage;
    }

    // The test CA is handed over because the local resolver's certificate comes from m_certs,
    // which the system has no reason to accept. The two-second limit keeps a resolver that does
    // not answer from holding up the run.
    std::shared_ptr<DnsService> service()
    {
        DnsServiceOptions options;
        options.timeLimit = 2s;
        options.extraCaCertificates = m_certs.ca();
        return std::make_shared<DnsService>(options);
    }

    // Replaces just the DoH address of a known provider, so results can be checked by the usual id
    // while the lookup goes where the test decides.
    DnsProvider local(const QString &id, const QString &dohUrl)
    {
        DnsProvider p = DnsProvider::byId(id);
        p.dohUrl = dohUrl;
        return p;
    }

    // Asks for a free port and starts nothing on it, so a lookup sent there should fail to
    // connect.
    QString deadUrl() { return QStringLiteral("https://localhost:%1/dns-query").arg(peers::freePort()); }

private slots:
    // Qt Test runs this before the other tests and skips them if it fails, so they need not check
    // that the resolver is there.
    void initTestCase()
    {
        QVERIFY(m_certs.generate());
        QVERIFY(m_unbound.start(m_certs));
    }

    // Two kinds of fallback are told apart. A record that is absent or is no JSON object gives the
    // full default, doh with quad9; an object with a missing or unknown mode gives system and
    // keeps its provider.
    void storedRecordDecidesTheStartingSettings_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("provider");
        // The null text makes freshStorage write nothing. The closing comparison with the store
        // still holds, as QString counts null and empty as equal.
        QTest::newRow("nothing stored") << QString() << "doh"
                                        << "quad9";
        QTest::newRow("not json") << "{{"
                                  << "doh"
                                  << "quad9";
        // Valid JSON but not an object, so it ends like the unparsable row.
        QTest::newRow("a list") << "[]"
                                << "doh"
                                << "quad9";
        QTest::newRow("mode missing") << R"({"provider":"google"})"
                                      << "system"
                                      << "google";
        // The mode is judged apart from the provider: quic becomes system, yet cloudflare stays.
        QTest::newRow("unknown mode") << R"({"mode":"quic","provider":"cloudflare"})"
                                      << "system"
                                      << "cloudflare";
        QTest::newRow("dot") << R"({"mode":"dot","provider":"cloudflare"})"
                             << "dot"
                             << "cloudflare";
    }

    void storedRecordDecidesTheStartingSettings()
    {
        QFETCH(QString, stored);
        QFETCH(QString, mode);
        QFETCH(QString, provider);
        auto storage = freshStorage(stored);
        // The record is read during construction; the checks below follow without waiting for
        // anything.
        DnsSettingsProvider holder(storage, service());
        QCOMPARE(holder.modeName(), mode);
        QCOMPARE(holder.providerId(), provider);
        // Reading never rewrites what was stored, damaged or not.
        QCOMPARE(storage->getString(StorageKeys::dnsSettings), stored);
    }

    void changesNotifyThenPersist()
    {
        auto storage = freshStorage();
        DnsSettingsProvider holder(storage, service());
        QSignalSpy changed(&holder, &DnsSettingsProvider::changed);

        // Each awaited setter gives one signal, three in all. The last one also moves the mode to
        // custom, though no call names a mode.
        test::await(holder.setProvider(QStringLiteral("cloudflare")));
        test::await(holder.setHijackDetection(false));
        test::await(holder.setCustom(QStringLiteral("https://doh.example/dns-query")));
        QCOMPARE(changed.count(), 3);
        QCOMPARE(holder.settings().mode, DnsMode::custom);
        QCOMPARE(holder.settings().customDohUrl, QStringLiteral("https://doh.example/dns-query"));
        // The DoT host was not given: it keeps what was in effect before.
        QCOMPARE(holder.settings().customDotHost, QString());

        // A second holder on the same storage sees just what was written, so it shows that all
        // three changes were persisted together.
        DnsSettingsProvider reopened(storage, service());
        QCOMPARE(reopened.settings().mode, DnsMode::custom);
        // Going custom does not erase the chosen provider; it stays in the record beside the
        // custom addresses.
        QCOMPARE(reopened.settings().providerId, QStringLiteral("cloudflare"));
        QCOMPARE(reopened.settings().hijackDetection, false);
        QCOMPARE(reopened.settings().effectiveDohUrl(), QStringLiteral("https://doh.example/dns-query"));
        // Here the two holders differ: the DoT host is empty in the one that made the change and
        // cloudflare-dns.com in the one that loaded the record. Comparing their whole settings
        // would therefore fail.
        QCOMPARE(reopened.settings().customDotHost, QStringLiteral("cloudflare-dns.com"));
    }

    void aFailedWriteKeepsTheNewSettingsAndFailsTheCall()
    {
        // A plain file stands where the settings path needs a folder, so p.conf can never be
        // created below it and the write must fail.
        QFile blocker(m_dir.filePath(QStringLiteral("a-file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        auto storage = std::make_shared<StorageService>(
            std::make_shared<SettingsPreferenceStore>(blocker.fileName() + QStringLiteral("/p.conf")));
        DnsSettingsProvider holder(storage, service());
        QSignalSpy changed(&holder, &DnsSettingsProvider::changed);
        // The error arrives through the awaited call. Memory has already moved to dot by then and
        // is not rolled back, and the single signal shows that the failure is not announced
        // separately.
        QVERIFY_THROWS_EXCEPTION(StorageWriteError, test::await(holder.setMode(DnsMode::dot)));
        QCOMPARE(holder.settings().mode, DnsMode::dot);
        QCOMPARE(changed.count(), 1);
    }

    void resolverTestRunsAgainstTheChosenResolver()
    {
        DnsSettingsProvider holder(freshStorage(), service());
        test::await(holder.setCustom(m_unbound.dohUrl()));
        QSignalSpy changed(&holder, &DnsSettingsProvider::changed);
        bool testingSeen = false;
        // testing() is true just while the lookup runs and false again once the await returns, so
        // it has to be sampled from inside the signal. The captured locals are not used after the
        // test, as the connection ends with holder.
        connect(&holder, &DnsSettingsProvider::changed, this, [&] { testingSeen |= holder.testing(); });

        const DnsAnswer answer = test::await(holder.testResolver());
        QVERIFY2(answer.ok(), qPrintable(answer.error.value_or(QString())));
        QCOMPARE(answer.transport, QStringLiteral("doh"));
        // QStringList compares in order, so the resolver must return the two addresses in this
        // sequence.
        QCOMPARE(answer.addresses, (QStringList{"1.1.1.1", "1.0.0.1"}));
        QVERIFY(testingSeen);
        QVERIFY(!holder.testing());
        QVERIFY(holder.lastTest() && holder.lastTest()->ok());
        QVERIFY(holder.hasLastTest() && holder.lastTestAnswer().ok());

        // An unreachable resolver is an answer with an error, never a failure.
        test::await(holder.setCustom(deadUrl()));
        const DnsAnswer failed = test::await(holder.testResolver());
        QVERIFY(!failed.ok());
        QVERIFY(failed.error && !failed.error->isEmpty());
        // The failed answer has replaced the good one from the first run as the last test.
        QVERIFY(!holder.lastTest()->ok());
    }

    void benchmarkRefusesASecondRunAndTheFastestIsUsed()
    {
        // The unreachable resolver is put first on purpose: cloudflare at results[0] then proves
        // that the results are ordered by outcome and not by their place in this list.
        const std::vector<DnsProvider> set{local(QStringLiteral("google"), deadUrl()),
                                           local(QStringLiteral("cloudflare"), m_unbound.dohUrl())};
        // The record names no provider, so quad9 is what must still be there after the refused
        // switch below.
        DnsSettingsProvider holder(freshStorage(R"({"mode":"system"})"), service(), set);
        QCOMPARE(holder.settings().mode, DnsMode::system);

        // Before any benchmark there is nothing to switch to.
        QVERIFY(!test::await(holder.useFastest()));
        QCOMPARE(holder.settings().providerId, QStringLiteral("quad9"));

        // The run begins with the call itself: benchmarking() is already true before the result is
        // awaited, which is what lets the next call overlap it.
        auto first = holder.runBenchmark();
        QVERIFY(holder.benchmarking());
        // A second run while one is running returns the previous (empty) results at once.
        QVERIFY(test::await(holder.runBenchmark()).empty());
        const auto results = test::await(std::move(first));
        QVERIFY(!holder.benchmarking());
        QCOMPARE(int(results.size()), 2);
        QCOMPARE(results[0].provider.id, QStringLiteral("cloudflare"));
        QVERIFY(results[0].ok);
        QVERIFY(!results[1].ok);

        // The choice comes from the results the holder kept, so no new lookup is asked for here.
        const auto chosen = test::await(holder.useFastest());
        QVERIFY(chosen);
        QCOMPARE(chosen->id, QStringLiteral("cloudflare"));
        QCOMPARE(holder.settings().mode, DnsMode::doh); // system switches to DoH
        QCOMPARE(holder.settings().providerId, QStringLiteral("cloudflare"));

        // A second run while one is running hands back the last results and keeps them.
        auto again = holder.runBenchmark();
        const auto previous = test::await(holder.runBenchmark());
        QCOMPARE(int(previous.size()), 2);
        // The earlier two results stay readable while the new run is under way; they are not
        // cleared at its start.
        QCOMPARE(int(holder.benchmarks().size()), 2);
        QCOMPARE(holder.benchmarks()[0].provider.id, QStringLiteral("cloudflare"));
        // Lets the overlapping run finish, so the last useFastest works from complete results.
        test::await(std::move(again));

        // Both values are moved away from what the benchmark favours: the provider must come back
        // to cloudflare while dot must survive.
        test::await(holder.setMode(DnsMode::dot));
        test::await(holder.setProvider(QStringLiteral("google")));
        test::await(holder.useFastest());
        QCOMPARE(holder.settings().mode, DnsMode::dot); // other modes stay
        QCOMPARE(holder.settings().providerId, QStringLiteral("cloudflare"));
    }

    // A custom resolver is checked before it is stored: what the screen's
    // Save would keep must be usable, and what is not is refused with the
    // reason, the stored one left as it was.
    void aCustomResolverIsCheckedBeforeItIsStored_data()
    {
        // An empty problem column means the input is accepted; otherwise it holds the exact key
        // customProblem must return.
        QTest::addColumn<QString>("doh");
        QTest::addColumn<QString>("dot");
        QTest::addColumn<QString>("problem");
        QTest::newRow("https URL") << "https://doh.example/dns-query"
                                   << ""
                                   << "";
        // One address is enough. The expected DoH address is then the empty text, so the one
        // stored earlier must have been replaced.
        QTest::newRow("DoT name only") << ""
                                       << "dot.example"
                                       << "";
        // Literal addresses pass as well as names: bracketed IPv6 in the URL and bare IPv4 for
        // DoT.
        QTest::newRow("both, an address for DoT") << "https://[2001:db8::1]/dns-query"
                                                  << "192.0.2.1"
                                                  << "";
        QTest::newRow("a space") << "http://not a url"
                                 << ""
                                 << "customDohUrlInvalid";
        // Host and path match the accepted first row, so the scheme alone causes the refusal.
        QTest::newRow("plain http") << "http://doh.example/dns-query"
                                    << ""
                                    << "customDohUrlInvalid";
        QTest::newRow("no host") << "https:///dns-query"
                                 << ""
                                 << "customDohUrlInvalid";
        QTest::newRow("a host that is no name") << "https://bad_host!/q"
                                                << ""
                                                << "customDohUrlInvalid";
        // The DoT field takes a bare host; a scheme in front makes it invalid.
        QTest::newRow("DoT with a scheme") << ""
                                           << "tls://dot.example"
                                           << "customDotHostInvalid";
        // An empty field is fine while the other is filled, but two empty ones have a problem of
        // their own.
        QTest::newRow("nothing") << ""
                                 << ""
                                 << "customResolverEmpty";
    }
    void aCustomResolverIsCheckedBeforeItIsStored()
    {
        QFETCH(QString, doh);
        QFETCH(QString, dot);
        QFETCH(QString, problem);
        auto storage = freshStorage();
        DnsSettingsProvider holder(storage, service());
        // A known good resolver goes in first, so that a refusal has something to leave untouched.
        test::await(holder.setCustom(QStringLiteral("https://kept.example/dns-query"), QString()));
        QCOMPARE(holder.customProblem(doh, dot), problem);
        holder.requestCustom(doh, dot);
        // requestCustom gives nothing to await, and a refusal leaves the settings as they are, so
        // there is no change to poll for. A short fixed wait covers both outcomes.
        QTest::qWait(50);
        const QString expected = problem.isEmpty() ? doh : QStringLiteral("https://kept.example/dns-query");
        QCOMPARE(holder.settings().customDohUrl, expected);
        // A new holder reads the record afresh, which catches a refused value that was written
        // without showing in memory.
        if (!problem.isEmpty()) // nor in the store
            QCOMPARE(DnsSettingsProvider(storage, service()).settings().customDohUrl, expected);
    }

    // The panel names the resolver lookups go to, whatever the mode.
    void theNameIsTheResolverInUse()
    {
        DnsSettingsProvider holder(freshStorage(), service());
        test::await(holder.setProvider(QStringLiteral("cloudflare")));
        QCOMPARE(holder.providerName(), DnsProvider::byId(QStringLiteral("cloudflare")).name);
        test::await(holder.setCustom(QStringLiteral("https://doh.example/dns-query"), QString()));
        // For a custom resolver the name is the host part of the DoH URL.
        QCOMPARE(holder.providerName(), QStringLiteral("doh.example"));
        // The empty text clears the DoH URL, whereas leaving it absent would keep it; with the URL
        // gone the DoT host supplies the name.
        test::await(holder.setCustom(QString(), QStringLiteral("dot.example")));
        QCOMPARE(holder.providerName(), QStringLiteral("dot.example"));
        test::await(holder.setMode(DnsMode::system));
        QCOMPARE(holder.providerName(), QStringLiteral("dnsModeSystem")); // translated where a table is loaded
    }

    // What QML calls: an absent argument keeps the stored value where an
    // empty text replaces it, an unknown mode name changes nothing, and the
    // switch to the fastest resolver names it for the snack bar.
    void operationsForTheScreen()
    {
        // With a single reachable candidate the outcome of the benchmark is certain.
        DnsSettingsProvider holder(freshStorage(), service(),
                                   {local(QStringLiteral("cloudflare"), m_unbound.dohUrl())});
        test::await(holder.setCustom(QStringLiteral("https://kept.example/dns-query")));
        QSignalSpy changed(&holder, &DnsSettingsProvider::changed);

        // An invalid QVariant stands for the absent argument, so the kept URL survives while the
        // DoT host is set.
        holder.requestCustom(QVariant(), QStringLiteral("dot.example"));
        QTRY_COMPARE(holder.settings().mode, DnsMode::custom);
        QCOMPARE(holder.settings().customDohUrl, QStringLiteral("https://kept.example/dns-query"));
        QCOMPARE(holder.settings().customDotHost, QStringLiteral("dot.example"));
        // The reverse case: the empty text clears the URL, and a null value counts as absent, so
        // dot.example stays.
        holder.requestCustom(QString(), QVariant::fromValue(nullptr));
        QTRY_COMPARE(holder.settings().customDohUrl, QString());
        QCOMPARE(holder.settings().customDotHost, QStringLiteral("dot.example"));

        const int before = changed.count();
        holder.requestMode(QStringLiteral("carrier-pigeon"));
        // Compared at once, with no event loop in between. The dot request below is likewise
        // visible as soon as the call returns.
        QCOMPARE(changed.count(), before);
        QCOMPARE(holder.settings().mode, DnsMode::custom);
        holder.requestMode(QStringLiteral("dot"));
        QCOMPARE(holder.settings().mode, DnsMode::dot);

        QSignalSpy switched(&holder, &DnsSettingsProvider::switchedToFastest);
        holder.requestFastest(); // no benchmark yet: nothing to switch to
        holder.requestBenchmark();
        QVERIFY(holder.benchmarking());
        // The wait is longer than the macro's usual five seconds, because real lookups run behind
        // it.
        QTRY_VERIFY_WITH_TIMEOUT(!holder.benchmarking(), 10000);
        // Checked after the benchmark has kept the event loop busy, so a late signal from the
        // first requestFastest would have been counted.
        QCOMPARE(switched.count(), 0);
        holder.requestFastest();
        QTRY_COMPARE(switched.count(), 1);
        QCOMPARE(switched.at(0).at(0).value<DnsProvider>().id, QStringLiteral("cloudflare"));
        QCOMPARE(holder.providerId(), QStringLiteral("cloudflare"));
    }

    void noReachableResolverChangesNothing()
    {
        DnsSettingsProvider holder(freshStorage(), service(), {local(QStringLiteral("google"), deadUrl())});
        // The run does leave a result, but a failed one, and useFastest must not pick it. The spy
        // is attached afterwards so that it counts signals from useFastest alone.
        test::await(holder.runBenchmark());
        QSignalSpy changed(&holder, &DnsSettingsProvider::changed);
        QVERIFY(!test::await(holder.useFastest()));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(holder.settings().providerId, QStringLiteral("quad9"));
    }
};

// Supplies main() with an event loop but no GUI, which the awaits and QTRY macros need. The moc
// include below is required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestDnsSettingsProvider)
#include "test_dns_settings_provider.moc"
