// Whole auto-fix runs against real peers on loopback, on a network made
// unhealthy on purpose: the user's DoH resolver accepts connections and then
// says nothing, and the probe service sits behind a captive portal. unbound
// answers DoT, coturn STUN, caddy QUIC, a local listener stands for "the
// internet". The profile catalogue is a small one of our own, read through
// the catalogue's own loader; the engine is the desktop backend, noting what
// it is handed. Only the operating system's resolver is scripted: it cannot
// be made to answer the test name on this machine.

#include "peers.h"

#include "services/auto_fix_service.h"
#include "services/desktop/desktop_engine_backend.h"
#include "support/await.h"
#include "support/loopback_peers.h"
#include "support/memory_assets.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace halyard;
using namespace std::chrono_literals;

using halyard::test::SilentTcp;
using halyard::test::UdpPeer;

using halyard::test::OnlyTestName;

namespace {

// The desktop backend as it is, except that it notes every configuration
// handed to it (it applies none of them).
class RecordingBackend : public DesktopEngineBackend {
public:
    using DesktopEngineBackend::DesktopEngineBackend;
    std::vector<EngineConfig> configs;

    QCoro::Task<void> updateConfig(EngineConfig config) override
    {
        configs.push_back(config);
        co_await DesktopEngineBackend::updateConfig(std::move(config));
    }
};

// What a test changes of the network below; zero and empty keep it.
struct Network {
    QString userDohUrl;   // the user's DoH resolver; a stalling one unless given
    quint16 dotPort = 0;  // where DoT is tried; unbound's unless given
    quint16 quicPort = 0; // caddy's unless given
};

struct TestProfile {
    QString id;
    std::optional<QString> country;
    int priority = 0;
    QStringList tests;
};

std::shared_ptr<test::MemoryAssets> catalogue(const QList<TestProfile> &profiles)
{
    auto assets = std::make_shared<test::MemoryAssets>();
    Json index = Json::array();
    for (const auto &p : profiles) {
        Json json = Json::object();
        json["id"] = p.id.toStdString();
        json["name"] = p.id.toUpper().toStdString();
        if (p.country)
            json["country"] = p.country->toStdString();
        // The system resolver: a catalogue resolver would be on the internet.
        json["dns"] = Json{{"mode", "system"}, {"resolver", "quad9"}};
        Json tests = Json::array();
        for (const auto &t : p.tests)
            tests.push_back(t.toStdString());
        json["tests"] = tests;
        json["priority"] = p.priority;
        const QString file = p.id + QStringLiteral(".json");
        index.push_back(file.toStdString());
        assets->put(QStringLiteral("assets/profiles/") + file, QByteArray::fromStdString(json.dump()));
    }
    assets->put(QStringLiteral("assets/profiles/index.json"),
                QByteArray::fromStdString(Json{{"profiles", index}}.dump()));
    return assets;
}

QStringList attemptTexts(const std::vector<ProfileAttempt> &attempts)
{
    QStringList texts;
    for (const auto &attempt : attempts)
        texts << QStringLiteral("%1:%2%3").arg(attempt.profileId).arg(attempt.score).arg(attempt.success ? "+" : "");
    return texts;
}

QStringList profilesOf(const std::vector<EngineConfig> &configs)
{
    QStringList ids;
    for (const auto &config : configs)
        ids << config.profile.id;
    return ids;
}

QString statusOf(const DiagnosticsReport &report, const QString &id)
{
    for (const auto &result : report.results)
        if (result.id == id)
            return testStatusName(result.status);
    return QString();
}

QList<AutoFixState> collect(QCoro::AsyncGenerator<AutoFixState> run)
{
    auto drive = [](QCoro::AsyncGenerator<AutoFixState> run) -> QCoro::Task<QList<AutoFixState>> {
        QList<AutoFixState> states;
        for (auto it = co_await run.begin(); it != run.end(); co_await ++it)
            states << *it;
        co_return states;
    };
    return test::await(drive(std::move(run)));
}

} // namespace

class TestAutoFixLoopback : public QObject {
    Q_OBJECT

    peers::Certs m_certs;
    peers::Coturn m_coturn;
    peers::Caddy m_caddy;
    peers::Unbound m_unbound;
    peers::ProbeFixture m_portal;
    SilentTcp m_internet;
    SilentTcp m_stallingDoh;
    UdpPeer m_udpSink;

    struct Rig {
        QTemporaryDir dir;
        LocalBinaryMessenger messenger;
        RecordingBackend *backend = nullptr;
        std::shared_ptr<NetworkBridge> bridge;
        std::shared_ptr<StorageService> storage;
        std::shared_ptr<ProfileService> profiles;
        std::unique_ptr<AutoFixService> autoFix;
        DnsSettings settings;

        QList<AutoFixState> run()
        {
            const DnsSettings user = settings;
            AutoFixService::BuildConfig build = [user](std::optional<CompatibilityProfile> profile) {
                EngineConfig config;
                config.dns = user;
                config.profile = profile.value_or(CompatibilityProfile::builtInDefault());
                return config;
            };
            QElapsedTimer clock;
            clock.start();
            const QList<AutoFixState> states = collect(autoFix->run(build, settings));
            const AutoFixState &last = states.last();
            qInfo().noquote() << QStringLiteral("auto-fix: %1 in %2 ms, baseline %3, final %4, attempts %5")
                                     .arg(autoFixPhaseName(last.phase))
                                     .arg(clock.elapsed())
                                     .arg(last.baselineScore.value_or(-1))
                                     .arg(last.finalScore.value_or(-1))
                                     .arg(attemptTexts(last.attempts).join(QLatin1Char(' ')));
            return states;
        }
    };

    // The user's resolver has "localhost" as its DoT host, which the system would use.
    std::unique_ptr<Rig> rig(const QList<TestProfile> &profiles, quint16 stunPort, Network network = {})
    {
        auto r = std::make_unique<Rig>();
        auto owned = std::make_unique<RecordingBackend>(SystemDns(MessengerLink(&r->messenger)));
        r->backend = owned.get();
        r->bridge = std::make_shared<NetworkBridge>(std::move(owned), MessengerLink(&r->messenger));
        r->storage = std::make_shared<StorageService>(
            std::make_shared<SettingsPreferenceStore>(r->dir.filePath(QStringLiteral("prefs.conf"))));
        r->profiles = std::make_shared<ProfileService>(r->storage, catalogue(profiles));

        DnsServiceOptions dns;
        dns.extraCaCertificates = m_certs.ca();
        dns.systemResolver = std::make_shared<OnlyTestName>();
        dns.timeLimit = 1s;
        ProbeOptions probes;
        probes.stunHost = probes.quicHost = QStringLiteral("127.0.0.1");
        probes.stunPort = stunPort;
        probes.quicPort = network.quicPort ? network.quicPort : m_caddy.port();
        probes.tcpPort = m_internet.serverPort();
        probes.extraCaCertificates = m_certs.ca();
        probes.limits.reply = 500ms;
        DiagnosticsOptions options;
        options.primaryHost = options.secondaryHost = QStringLiteral("127.0.0.1");
        options.dotPort = network.dotPort ? network.dotPort : m_unbound.dotPort();
        options.traceUrl = m_portal.url(QStringLiteral("/trace"));
        auto diagnostics = std::make_shared<DiagnosticsService>(std::make_shared<DnsService>(dns),
                                                                DistributionEndpoint{m_portal.origin(), false},
                                                                std::make_shared<Probes>(probes), options);
        r->autoFix = std::make_unique<AutoFixService>(diagnostics, r->profiles, r->bridge);
        const QString userDohUrl =
            network.userDohUrl.isEmpty()
                ? QStringLiteral("https://localhost:%1/dns-query").arg(m_stallingDoh.serverPort())
                : network.userDohUrl;
        r->settings = DnsSettings{}.copyWith(
            {.mode = DnsMode::custom, .customDohUrl = userDohUrl, .customDotHost = QStringLiteral("localhost")});
        return r;
    }

    NetworkInfo networkOf(Rig &r) { return test::await(r.bridge->readNetworkInfo()).copyWith(QStringLiteral("TR")); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_certs.generate());
        QVERIFY(m_coturn.start());
        QVERIFY(m_caddy.start(m_certs));
        QVERIFY(m_unbound.start(m_certs));
        QVERIFY(m_portal.start(m_certs, true));
        QVERIFY(m_internet.isListening());
        QVERIFY(m_stallingDoh.isListening());
    }

    // The country learnt from the probe service puts the Turkish profile
    // first. It and the next fail the portal check; the third passes 4 of
    // its 5 tests and wins. A second run on the same network tries the
    // remembered winner first and needs nothing else.
    void aStalledResolverBehindAPortalIsFixedAndRemembered()
    {
        const QStringList portalAndUdp{"captive_portal", "https_reachability", "udp"};
        auto r = rig({{"tr_portal", QStringLiteral("TR"), 0, portalAndUdp}, // ranks 50
                      {"global_steady",
                       std::nullopt,
                       40,
                       {"captive_portal", "https_reachability", "tls_handshake", "quic", "udp"}}, // 41
                      {"de_portal", QStringLiteral("DE"), 45, {"captive_portal"}},                // 45
                      {"global_spare", std::nullopt, 0, {}}},                                     // 1, never reached
                     m_coturn.port());

        const QList<AutoFixState> states = r->run();
        const AutoFixState &last = states.last();

        // The baseline: DoH times out (8 of 66 weight points: the hijack
        // check has no encrypted answer to compare and is skipped) and the
        // portal fails a test that weighs nothing. 8 / 66 -> 12.
        const AutoFixState &scored = *std::find_if(
            states.begin(), states.end(), [](const AutoFixState &s) { return s.phase == AutoFixPhase::scoring; });
        QCOMPARE(statusOf(*scored.report, "doh"), QStringLiteral("fail"));
        QCOMPARE(statusOf(*scored.report, "dns_hijack"), QStringLiteral("skipped"));
        QCOMPARE(statusOf(*scored.report, "captive_portal"), QStringLiteral("fail"));
        QCOMPARE(statusOf(*scored.report, "dot"), QString()); // not part of the baseline
        QCOMPARE(scored.baselineScore, std::optional<int>(12));
        QCOMPARE(scored.network->country, std::optional<QString>(QStringLiteral("TR")));

        // tr_portal: 2 of 3 (67), score 0 (the portal weighs nothing): the
        // best so far. de_portal: 0 of 1, score 0: a tie, so tr_portal stays.
        // global_steady: 4 of 5 is 80: success, and the run ends.
        QCOMPARE(autoFixPhaseName(last.phase), QStringLiteral("success"));
        QCOMPARE(last.applied->id, QStringLiteral("global_steady"));
        QCOMPARE(attemptTexts(last.attempts), (QStringList{"tr_portal:67", "de_portal:0", "global_steady:80+"}));
        QCOMPARE(last.baselineScore, std::optional<int>(12));
        QCOMPARE(last.finalScore, std::optional<int>(0));
        QCOMPARE(last.report->results.size(), 5);
        QCOMPARE(last.report->passCount(), 4);

        // Remembered under the network's key, with the country learnt.
        const NetworkInfo network = networkOf(*r);
        QCOMPARE(r->profiles->cachedProfileId(network), std::optional<QString>(QStringLiteral("global_steady")));
        const auto stored = r->storage->getJson(StorageKeys::profileCache);
        QVERIFY(stored && stored->contains(network.cacheKey().toStdString()));
        QVERIFY(network.cacheKey().endsWith(QLatin1String(":TR")));
        QCOMPARE(attemptTexts(r->profiles->history()),
                 (QStringList{"global_steady:80+", "de_portal:0", "tr_portal:67"}));

        // The engine was handed each candidate with the user's own settings,
        // and kept the winner's (the last one tried).
        QCOMPARE(profilesOf(r->backend->configs), (QStringList{"tr_portal", "de_portal", "global_steady"}));
        for (const auto &config : r->backend->configs)
            QCOMPARE(config.dns.toJson(), r->settings.toJson());
        QCOMPARE(r->backend->configs.back().profile.toJson(), last.applied->toJson());

        // The same network again: the remembered profile goes first.
        const AutoFixState again = r->run().last();
        QCOMPARE(autoFixPhaseName(again.phase), QStringLiteral("success"));
        QCOMPARE(attemptTexts(again.attempts), QStringList{"global_steady:80+"});
        QCOMPARE(profilesOf(r->backend->configs),
                 (QStringList{"tr_portal", "de_portal", "global_steady", "global_steady"}));
        QCOMPARE(r->profiles->history().size(), std::size_t(4));
    }

    // The desktop engine hands the system a resolver, which the system then
    // reaches over DoT. The user's DoH resolver answers and a candidate
    // passes every test of its own, yet with port 853 closed it is no fix:
    // at best an improvement, and the outcome says which path failed.
    void aFixIsCheckedOnThePathTheSystemUses()
    {
        const QList<TestProfile> profiles{{"steady", std::nullopt, 10, {"https_reachability", "tls_handshake"}}};

        // UDP and QUIC blocked: unhealthy enough for candidates to be tried.
        const Network network{m_unbound.dohUrl(), 0, m_udpSink.port()};
        auto open = rig(profiles, m_udpSink.port(), network);
        const AutoFixState fixed = open->run().last();
        QCOMPARE(autoFixPhaseName(fixed.phase), QStringLiteral("success"));
        QCOMPARE(attemptTexts(fixed.attempts), QStringList{"steady:100+"});
        QCOMPARE(fixed.systemDotHost, std::optional<QString>(QStringLiteral("localhost")));
        QCOMPARE(fixed.systemNoteKey(), std::optional<QString>(QStringLiteral("autofixSystemUsesDot")));

        auto blocked = rig(profiles, m_udpSink.port(), Network{network.userDohUrl, test::freePort(), network.quicPort});
        const QList<AutoFixState> states = blocked->run();
        const AutoFixState &scored = *std::find_if(
            states.begin(), states.end(), [](const AutoFixState &s) { return s.phase == AutoFixPhase::scoring; });
        QCOMPARE(statusOf(*scored.report, "doh"), QStringLiteral("pass"));
        QVERIFY(*scored.baselineScore >= AutoFixService::kHealthyBelow);
        const AutoFixState &last = states.last();
        QCOMPARE(last.report->passCount(), 2);
        QCOMPARE(autoFixPhaseName(last.phase), QStringLiteral("partial"));
        QCOMPARE(attemptTexts(last.attempts), QStringList{"steady:100"});
        QCOMPARE(attemptTexts(blocked->profiles->history()), QStringList{"steady:100"});
        QCOMPARE(last.systemDotHost, std::optional<QString>(QStringLiteral("localhost")));
        QCOMPARE(last.systemNoteKey(), std::optional<QString>(QStringLiteral("autofixSystemDotBlocked")));
    }

    // UDP is blocked as well, and every candidate leans on it alone: not one
    // test passes with any of them, so the run fixed nothing, the engine gets
    // the user's own configuration back (here the built-in default) and
    // nothing is remembered.
    void nothingPassesOnANetworkThatBlocksUdp()
    {
        auto r = rig(
            {{"udp_only", std::nullopt, 20, {"udp"}}, {"udp_and_portal", std::nullopt, 10, {"udp", "captive_portal"}}},
            m_udpSink.port());
        const AutoFixState last = r->run().last();

        // (8 DoH + 8 UDP) / 66 -> 24; each retest scores 100.
        QCOMPARE(last.baselineScore, std::optional<int>(24));
        QCOMPARE(autoFixPhaseName(last.phase), QStringLiteral("failed"));
        QCOMPARE(last.message, std::optional<QString>(QStringLiteral("autofixNothingPassed")));
        QCOMPARE(last.applied, std::nullopt);
        QCOMPARE(last.finalScore, std::optional<int>(24));
        QCOMPARE(attemptTexts(last.attempts), (QStringList{"udp_only:0", "udp_and_portal:0"}));
        QCOMPARE(profilesOf(r->backend->configs), (QStringList{"udp_only", "udp_and_portal", "default_safe"}));
        QCOMPARE(r->profiles->cachedProfileId(networkOf(*r)), std::nullopt);
        QCOMPARE(r->profiles->history().size(), std::size_t(2));
    }
};

QTEST_GUILESS_MAIN(TestAutoFixLoopback)
#include "test_auto_fix_loopback.moc"
