// The auto-fix holder over the real chain: the auto-fix service with the
// diagnostics runner against local peers (a TCP listener as the internet, a
// UDP responder for STUN and QUIC, a closed port for the user's DoH resolver,
// unbound for the DoT path the system itself would take), the real holders,
// and the engine holder over the desktop backend, the DNS channel and the
// host's DNS bridge with the double of the system's DNS service. Only the
// operating system's resolver is scripted: it cannot be made to answer the
// test name here; and the address of the user's DoT host, which the dead
// DoH resolver cannot look up.

#include "dns_settings_bridge.h"
#include "fake_dns_settings_manager.h"

#include "providers/activity_provider.h"
#include "providers/auto_fix_provider.h"
#include "providers/dns_settings_provider.h"
#include "providers/engine_provider.h"
#include "providers/profiles_provider.h"
#include "providers/protection_provider.h"
#include "providers/settings_provider.h"
#include "services/desktop/desktop_engine_backend.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include "integration/peers.h"
#include "support/await.h"
#include "support/loopback_peers.h"
#include "support/memory_assets.h"

using namespace halyard;
using namespace halyard::host;
using namespace std::chrono_literals;
using halyard::host::test::FakeDnsSettingsManager;

using halyard::test::freePort;
using halyard::test::OnlyTestName;
using halyard::test::UdpResponder;

namespace {

// The desktop backend as it is, noting the profile of every configuration
// handed to it (it applies none of them); it can be told to refuse them from
// the n-th on.
class RecordingBackend : public DesktopEngineBackend {
public:
    using DesktopEngineBackend::DesktopEngineBackend;
    QStringList pushed;
    int refuseFrom = 0; // 0: never

    QCoro::Task<void> updateConfig(EngineConfig config) override
    {
        pushed << config.profile.id;
        if (refuseFrom > 0 && pushed.size() >= refuseFrom)
            throw std::runtime_error("the engine refused the configuration");
        co_await DesktopEngineBackend::updateConfig(std::move(config));
    }
};

QByteArray profileJson(const QString &id, int priority, const QStringList &tests)
{
    Json json = Json::object();
    json["id"] = id.toStdString();
    json["name"] = id.toUpper().toStdString();
    json["dns"] = Json{{"mode", "system"}, {"resolver", "quad9"}};
    Json list = Json::array();
    for (const auto &test : tests)
        list.push_back(test.toStdString());
    json["tests"] = list;
    json["priority"] = priority;
    return QByteArray::fromStdString(json.dump());
}

// "steady" asks for what the local peers always answer; "udp_only" for UDP
// alone, which fails once the responder falls silent.
std::shared_ptr<halyard::test::MemoryAssets> catalogue(const QStringList &names)
{
    auto assets = std::make_shared<halyard::test::MemoryAssets>();
    Json index = Json::array();
    for (const auto &name : names) {
        index.push_back((name + ".json").toStdString());
        const QStringList tests = name == QLatin1String("steady")
                                      ? QStringList{"dns_resolution", "udp", "quic", "latency"}
                                      : QStringList{"udp"};
        assets->put("assets/profiles/" + name + ".json", profileJson(name, 10, tests));
    }
    assets->put("assets/profiles/index.json", QByteArray::fromStdString(Json{{"profiles", index}}.dump()));
    return assets;
}

struct Peers {
    quint16 internet = 0;
    quint16 udp = 0;
    quint16 dot = 0;
    QList<QSslCertificate> ca;
};

QCoro::Task<QStringList> loopbackAddress(QString)
{
    co_return QStringList{QStringLiteral("127.0.0.1")};
}

struct Rig {
    QTemporaryDir dir;
    LocalBinaryMessenger hostEnd;
    LocalBinaryMessenger appEnd;
    MethodChannel dnsChannel{hostEnd, QString::fromLatin1(DnsSettingsBridge::kChannel)};
    std::shared_ptr<FakeDnsSettingsManager> system = std::make_shared<FakeDnsSettingsManager>();
    RecordingBackend *backend = nullptr;
    std::shared_ptr<NetworkBridge> bridge;

    std::shared_ptr<StorageService> storage;
    std::shared_ptr<ProfileService> profileService;
    std::unique_ptr<ActivityProvider> activity;
    std::unique_ptr<DnsSettingsProvider> dns;
    std::unique_ptr<ProfilesProvider> profiles;
    std::unique_ptr<ProtectionProvider> protection;
    std::unique_ptr<SettingsProvider> settings;
    std::unique_ptr<EngineProvider> engine;
    std::unique_ptr<AutoFixProvider> autoFix;

    QStringList phases; // every phase the holder published, repeats folded

    Rig(const Peers &peers, std::shared_ptr<halyard::test::MemoryAssets> assets)
    {
        LocalBinaryMessenger::connectPeers(hostEnd, appEnd);
        DnsSettingsBridge::install(dnsChannel, system);
        auto owned =
            std::make_unique<RecordingBackend>(SystemDns(MessengerLink(&appEnd)), DesktopEngineTimings{100ms, 250ms});
        backend = owned.get();
        backend->setHostLookup([](QString host, QString) { return loopbackAddress(std::move(host)); });
        bridge = std::make_shared<NetworkBridge>(std::move(owned), MessengerLink(&appEnd));

        storage = std::make_shared<StorageService>(
            std::make_shared<SettingsPreferenceStore>(dir.filePath(QStringLiteral("prefs.conf"))));
        DnsServiceOptions dnsOptions;
        dnsOptions.timeLimit = 1s;
        dnsOptions.systemResolver = std::make_shared<OnlyTestName>();
        dnsOptions.extraCaCertificates = peers.ca;
        auto dnsService = std::make_shared<DnsService>(dnsOptions);
        ProbeOptions probes;
        probes.stunHost = probes.quicHost = QStringLiteral("127.0.0.1");
        probes.stunPort = probes.quicPort = peers.udp;
        probes.tcpPort = peers.internet;
        probes.limits.reply = 300ms;
        probes.limits.httpsBody = 500ms;
        DiagnosticsOptions options;
        options.primaryHost = options.secondaryHost = QStringLiteral("127.0.0.1");
        options.dotPort = peers.dot;
        options.traceUrl = QStringLiteral("https://127.0.0.1:%1/trace").arg(freePort());
        auto diagnostics = std::make_shared<DiagnosticsService>(dnsService, DistributionEndpoint{},
                                                                std::make_shared<Probes>(probes), options);
        profileService = std::make_shared<ProfileService>(storage, std::move(assets));

        activity = std::make_unique<ActivityProvider>(std::make_shared<ActivityLogService>(storage));
        dns = std::make_unique<DnsSettingsProvider>(storage, dnsService);
        // The user's resolver stalls nothing but answers nothing either.
        halyard::test::await(dns->setCustom(QStringLiteral("https://localhost:%1/dns-query").arg(freePort()),
                                            QStringLiteral("localhost")));
        profiles = std::make_unique<ProfilesProvider>(profileService);
        protection = std::make_unique<ProtectionProvider>(
            storage, std::make_shared<BlocklistService>(),
            std::make_shared<UpdateService>(storage, DistributionEndpoint{}, [this] { return dir.path(); }));
        settings = std::make_unique<SettingsProvider>(storage);
        engine = std::make_unique<EngineProvider>(activity.get(), bridge, diagnostics, dns.get(), profiles.get(),
                                                  protection.get(), settings.get());
        autoFix = std::make_unique<AutoFixProvider>(
            activity.get(), dns.get(), engine.get(), profiles.get(),
            std::make_shared<AutoFixService>(diagnostics, profileService, bridge), settings.get());
        QObject::connect(autoFix.get(), &AutoFixProvider::changed, [this] {
            if (phases.isEmpty() || phases.last() != autoFix->phaseName())
                phases << autoFix->phaseName();
        });
    }

    // "kind/title/detail/severity" of the entries this holder and the
    // profile changes wrote, oldest first.
    QStringList log() const
    {
        QStringList lines;
        for (const auto &e : activity->service().events()) {
            if (e.title.contains(QLatin1String("AutoFix")) || e.title == QLatin1String("logProfileApplied"))
                lines.append(QStringLiteral("%1/%2/%3/%4")
                                 .arg(activityKindName(e.kind), e.title, e.detail.value_or(QStringLiteral("-")),
                                      activitySeverityName(e.severity)));
        }
        return lines;
    }

    void bringEngineOn()
    {
        QVERIFY(halyard::test::await(engine->start()));
        system->enabled = true;
        QTRY_COMPARE_WITH_TIMEOUT(engine->state(), EngineState::on, 2000);
    }

    void start() { halyard::test::await(autoFix->start()); }
};

// Parameters live in the coroutine's frame (a capturing lambda's would not).
QCoro::Task<void> startAndMark(AutoFixProvider *autoFix, bool *done)
{
    co_await autoFix->start();
    *done = true;
}

// Runs `action` once, from inside the holder's notification, the first time
// it publishes `phase`: what a user's tap at that moment would do, without
// depending on how fast the local peers answer.
void onPhase(AutoFixProvider *autoFix, AutoFixPhase phase, std::function<void()> action)
{
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(autoFix, &AutoFixProvider::changed, autoFix, [=] {
        if (autoFix->state().phase != phase)
            return;
        QObject::disconnect(*connection);
        action();
    });
}

} // namespace

class TestAutoFixProvider : public QObject {
    Q_OBJECT

    QTcpServer m_internet;
    UdpResponder m_udp;
    peers::Certs m_certs;
    peers::Unbound m_unbound;

    Peers peers() const { return Peers{m_internet.serverPort(), m_udp.port(), m_unbound.dotPort(), m_certs.ca()}; }

private slots:
    void initTestCase()
    {
        QVERIFY(m_internet.listen(QHostAddress::LocalHost, 0));
        QVERIFY(m_certs.generate());
        QVERIFY(m_unbound.start(m_certs));
    }
    void init() { m_udp.silent = false; }

    // A profile that passes everything it asks for: made active through the
    // engine when profiles apply themselves (and then pushed, the engine
    // being on), only made active when they do not.
    void aSuccessIsAppliedAsTheUserAllows_data()
    {
        QTest::addColumn<bool>("autoProfile");
        QTest::addColumn<QStringList>("pushed");
        QTest::addColumn<QStringList>("log");
        QTest::newRow("automatic profiles on")
            << true << QStringList{"steady", "steady"}
            << QStringList{"diagnostics/logAutoFixStarted/-/info", "profile/logProfileApplied/STEADY/info",
                           "profile/logAutoFixSucceeded/STEADY/info"};
        QTest::newRow("automatic profiles off")
            << false << QStringList{"steady"}
            << QStringList{"diagnostics/logAutoFixStarted/-/info", "profile/logAutoFixSucceeded/STEADY/info"};
    }
    void aSuccessIsAppliedAsTheUserAllows()
    {
        QFETCH(bool, autoProfile);
        QFETCH(QStringList, pushed);
        QFETCH(QStringList, log);
        Rig rig(peers(), catalogue({"steady"}));
        halyard::test::await(rig.settings->setAutoProfile(autoProfile));
        rig.bringEngineOn();
        QSignalSpy historyChanges(rig.profiles.get(), &ProfilesProvider::changed);

        rig.start();
        QCOMPARE(rig.phases,
                 (QStringList{"detecting", "baseline", "scoring", "selecting", "applying", "retesting", "success"}));
        QVERIFY(!rig.autoFix->running());
        QCOMPARE(rig.profiles->active().id, QStringLiteral("steady"));
        QVERIFY(!rig.profiles->pinned());
        QCOMPARE(rig.backend->pushed, pushed);
        QCOMPARE(rig.log(), log);
        // The holder's history was read again after the run stored its attempt.
        QVERIFY(historyChanges.count() >= 1);
        QCOMPARE(rig.profiles->history().size(), std::size_t(1));
        QCOMPARE(rig.profiles->history()[0].score, 100);

        // What the screen reads.
        QCOMPARE(rig.autoFix->phaseLabelKey(), QStringLiteral("autofixSuccess"));
        QVERIFY(rig.autoFix->finished());
        QVERIFY(rig.autoFix->hasApplied());
        QCOMPARE(rig.autoFix->appliedProfile().name, QStringLiteral("STEADY"));
        QVERIFY(rig.autoFix->hasScores());
        QVERIFY2(rig.autoFix->baselineScore() >= 10, "the closed resolver port makes the network unhealthy");
        QCOMPARE(rig.autoFix->finalScore(), 0);
        const QList<ProfileAttempt> attempts = rig.autoFix->attemptsList();
        QCOMPARE(attempts.size(), 1);
        QCOMPARE(attempts[0].success, true);
        QCOMPARE(rig.autoFix->resultsList().size(), 4); // the winner's own four tests
        // The system's own path was checked as well, and the screen says which.
        QCOMPARE(rig.autoFix->systemNoteKey(), QStringLiteral("autofixSystemUsesDot"));
        QCOMPARE(rig.autoFix->systemDotHost(), QStringLiteral("localhost"));
    }

    // UDP is blocked and the only candidate asks for nothing else: not one
    // test passes, so nothing becomes active, the user's choice stays pinned,
    // the engine gets it back and the log warns.
    void aRunInWhichNothingPassedChangesNothing()
    {
        m_udp.silent = true;
        Rig rig(peers(), catalogue({"udp_only"}));
        const CompatibilityProfile chosen = halyard::test::await(rig.profileService->load()).back();
        rig.profiles->setActive(chosen, true);
        rig.start();
        QCOMPARE(rig.autoFix->state().phase, AutoFixPhase::failed);
        QCOMPARE(rig.autoFix->messageText(), QStringLiteral("autofixNothingPassed"));
        QVERIFY(!rig.autoFix->hasApplied());
        QCOMPARE(rig.profiles->active().id, chosen.id);
        QVERIFY(rig.profiles->pinned());
        // The engine is off: only the run itself handed configurations over,
        // the candidate and then the user's own again.
        QCOMPARE(rig.backend->pushed, (QStringList{"udp_only", chosen.id}));
        QCOMPARE(rig.log(),
                 (QStringList{"diagnostics/logAutoFixStarted/-/info", "profile/logAutoFixIncomplete/-/warning"}));
    }

    // A run that cannot go on (here: no catalogue) ends failed with the
    // error's text; nothing is logged for it and the active profile stays.
    void aRunErrorEndsFailedWithItsText()
    {
        Rig rig(peers(), std::make_shared<halyard::test::MemoryAssets>());
        CompatibilityProfile mine;
        mine.id = mine.name = QStringLiteral("mine");
        rig.profiles->setActive(mine, true);
        rig.start();
        QCOMPARE(rig.autoFix->state().phase, AutoFixPhase::failed);
        QCOMPARE(rig.autoFix->messageText(), QStringLiteral("missing asset assets/profiles/index.json"));
        QVERIFY(rig.autoFix->state().baselineScore); // it got as far as the score
        QCOMPARE(rig.profiles->active().id, QStringLiteral("mine"));
        QCOMPARE(rig.log(), QStringList{"diagnostics/logAutoFixStarted/-/info"});
        QVERIFY(!rig.autoFix->running());
    }

    // The run found a profile, but the running engine refuses it: that is
    // no fix. The profile was made active before the push; the attempt
    // stays in the history; nothing claims success in the log.
    void anOutcomeTheEngineRefusesEndsFailed()
    {
        Rig rig(peers(), catalogue({"steady"}));
        rig.bringEngineOn();
        rig.backend->refuseFrom = 2; // the run's own push goes through
        rig.start();
        QCOMPARE(rig.autoFix->state().phase, AutoFixPhase::failed);
        QCOMPARE(rig.autoFix->messageText(), QStringLiteral("the engine refused the configuration"));
        QCOMPARE(rig.backend->pushed, (QStringList{"steady", "steady"}));
        QCOMPARE(rig.profiles->active().id, QStringLiteral("steady"));
        QCOMPARE(rig.profiles->history().size(), std::size_t(1));
        QCOMPARE(rig.log(),
                 (QStringList{"diagnostics/logAutoFixStarted/-/info", "profile/logProfileApplied/STEADY/info"}));
        QVERIFY(!rig.autoFix->running());
    }

    // One run at a time: a second start while running returns at once and
    // changes nothing; after the run has ended, start runs again.
    void aSecondStartWhileRunningChangesNothing()
    {
        Rig rig(peers(), catalogue({"steady"}));
        bool secondDone = false;
        QStringList phasesBefore;
        QStringList phasesAfter;
        onPhase(rig.autoFix.get(), AutoFixPhase::baseline, [&] {
            phasesBefore = rig.phases;
            startAndMark(rig.autoFix.get(), &secondDone);
            phasesAfter = rig.phases;
        });
        rig.start();
        QVERIFY(secondDone); // it returned without waiting for the run
        QCOMPARE(phasesAfter, phasesBefore);
        QCOMPARE(rig.phases,
                 (QStringList{"detecting", "baseline", "scoring", "selecting", "applying", "retesting", "success"}));
        QCOMPARE(rig.log(),
                 (QStringList{"diagnostics/logAutoFixStarted/-/info", "profile/logProfileApplied/STEADY/info",
                              "profile/logAutoFixSucceeded/STEADY/info"}));
        QCOMPARE(rig.profiles->history().size(), std::size_t(1));

        rig.start();
        QCOMPARE(rig.autoFix->state().phase, AutoFixPhase::success);
        QCOMPARE(rig.log().count(QStringLiteral("diagnostics/logAutoFixStarted/-/info")), 2);
        QCOMPARE(rig.profiles->history().size(), std::size_t(2));
    }

    // reset() rests the holder at once and releases the waiting start; the
    // run ends at its next step and tries no candidate. A later start runs
    // anew.
    void resetStopsListeningAndRestsInIdle()
    {
        Rig rig(peers(), catalogue({"steady"}));
        onPhase(rig.autoFix.get(), AutoFixPhase::baseline, [&] { rig.autoFix->reset(); });
        rig.start(); // released by the reset
        QCOMPARE(rig.autoFix->state().phase, AutoFixPhase::idle);
        QVERIFY(!rig.autoFix->running());

        QTest::qWait(1500); // longer than the rest of the baseline takes
        QCOMPARE(rig.autoFix->state().phase, AutoFixPhase::idle);
        QCOMPARE(rig.phases, (QStringList{"detecting", "baseline", "idle"}));
        QVERIFY(rig.backend->pushed.isEmpty());
        QVERIFY(rig.profiles->history().empty());
        QCOMPARE(rig.log(), QStringList{"diagnostics/logAutoFixStarted/-/info"});

        rig.start();
        QCOMPARE(rig.autoFix->state().phase, AutoFixPhase::success);
    }

    // Disposed while retesting (the scope going away): the waiting start is
    // released, and the run, no longer heard, ends before it records the
    // attempt and touches nothing of the holder.
    void disposalDuringARun()
    {
        Rig rig(peers(), catalogue({"steady"}));
        onPhase(rig.autoFix.get(), AutoFixPhase::retesting, [&] {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [&] { rig.autoFix.reset(); }, Qt::QueuedConnection);
        });
        rig.start();
        QVERIFY(!rig.autoFix);
        QTest::qWait(1500);
        QCOMPARE(rig.backend->pushed, QStringList{"steady"});
        QVERIFY(rig.profiles->history().empty());
        QCOMPARE(rig.profiles->active().id, QStringLiteral("default_safe"));
    }
};

QTEST_GUILESS_MAIN(TestAutoFixProvider)
#include "test_auto_fix_provider.moc"
