// The engine holder over the real desktop backend, the real DNS channel and
// the host's DNS bridge, with the double of the system's DNS service: the
// holder's own states, the menu-bar mirror in both directions, the debounced
// configuration push, the activity log, and disposal.

#include "dns_settings_bridge.h"
#include "fake_dns_settings_manager.h"
#include "integration/peers.h"

#include "providers/activity_provider.h"
#include "providers/blocklist_schedule.h"
#include "providers/dns_settings_provider.h"
#include "providers/engine_provider.h"
#include "providers/profiles_provider.h"
#include "providers/protection_provider.h"
#include "providers/settings_provider.h"
#include "services/desktop/desktop_engine_backend.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include "support/await.h"

using namespace halyard;
using namespace halyard::host;
using namespace std::chrono_literals;
using halyard::host::test::FakeDnsSettingsManager;

namespace {

// The desktop backend as it is, except that it notes every configuration
// pushed to it (it applies none of them) and can be told to refuse the
// permission it always grants.
class RecordingBackend : public DesktopEngineBackend {
public:
    using DesktopEngineBackend::DesktopEngineBackend;
    // Read when the request completes, not when it is made, so a test may set it any time before
    // it calls start.
    bool refusePermission = false;
    bool filters = false;                                 // says it filters queries itself, as Halyard's engine does
    bool honours = false;                                 // offers the auto-start switch, as Halyard's engine does
    // Copies, in the order they were pushed. A test reads the size as the number of pushes and the
    // first member to see how long after a change a push came.
    std::vector<std::pair<qint64, EngineConfig>> updates; // (ms on the clock, config)

    // Both answers are read from plain fields, so a test can choose the kind of engine after the
    // backend has been built and handed over.
    bool filtersQueries() const override { return filters; }
    bool honoursAutoStart() const override { return honours; }
    // Started by the Rig's constructor before the backend is given away. The times in updates have
    // no meaning other than relative to it.
    QElapsedTimer clock;

    QCoro::Task<bool> requestPermission() override
    {
        // The base's own request runs to its end first, so a refusal changes nothing but the
        // answer. It can turn a grant into a refusal, not the other way round.
        const bool granted = co_await DesktopEngineBackend::requestPermission();
        co_return granted && !refusePermission;
    }
    QCoro::Task<void> updateConfig(EngineConfig config) override
    {
        // Must come before the next line, which moves config away. Noting it before the co_await
        // also means the entry and its time don't depend on how long the base takes.
        updates.emplace_back(clock.elapsed(), config);
        co_await DesktopEngineBackend::updateConfig(std::move(config));
    }
};

// The whole app side and host side of one test, joined in memory. Member order is part of the
// design: members are destroyed in reverse, so the engine goes before the providers whose raw
// pointers it was given, and the channels go before the messenger they were built on. Lambdas made
// in the constructor capture this, so a Rig has to stay where it was built.
struct Rig {
    QTemporaryDir dir;
    LocalBinaryMessenger hostEnd;
    LocalBinaryMessenger appEnd;
    MethodChannel dnsChannel{hostEnd, QString::fromLatin1(DnsSettingsBridge::kChannel)};
    MethodChannel menuChannel{hostEnd, QString::fromLatin1(MenuBarBridge::kChannel)};
    // Shared with the DNS bridge installed on the channel. Tests act as the user or the system by
    // changing its fields, for instance enabled = true for an approval, and read saves to see what
    // was handed over.
    std::shared_ptr<FakeDnsSettingsManager> system = std::make_shared<FakeDnsSettingsManager>();
    // Not owned. The object belongs to bridge, which the Rig holds itself, so the pointer stays
    // good even after a test resets engine.
    RecordingBackend *backend = nullptr;
    std::shared_ptr<NetworkBridge> bridge;

    std::shared_ptr<StorageService> storage;
    std::shared_ptr<DiagnosticsService> diagnostics;
    std::unique_ptr<ActivityProvider> activity;
    std::unique_ptr<DnsSettingsProvider> dns;
    std::unique_ptr<ProfilesProvider> profiles;
    std::unique_ptr<ProtectionProvider> protection;
    std::unique_ptr<SettingsProvider> settings;
    std::unique_ptr<EngineProvider> engine;

    // The state at construction isn't listed, since nothing changed to reach it. A full run from
    // off to off therefore begins with "preparing" and ends with "off".
    QStringList states;     // every state the holder went through
    // Unlike states, this begins with the first state the tray is told, so a full run has
    // "off|engineOff" at both ends. It fills as messages arrive, which is why tests wait for it
    // with QTRY_COMPARE.
    QStringList menuStates; // "state|label" as the tray received them

    // `before` sets up what an earlier run left (the system, the store)
    // before the holder is made.
    explicit Rig(DiagnosticsOptions diagnosticsOptions = {}, ProbeOptions probeOptions = {},
                 EngineProviderTimings timings = {}, const std::function<void(Rig &)> &before = {})
    {
        // The two ends have to be joined before anything is built on them, as the holder made
        // further down sends its first state to the tray without being asked.
        LocalBinaryMessenger::connectPeers(hostEnd, appEnd);
        DnsSettingsBridge::install(dnsChannel, system);
        menuChannel.setMethodCallHandler([this](const MethodCall &call, MethodResult result) {
            if (call.method == QLatin1String("setState")) {
                const CodecValue *state = call.arguments.find(QStringLiteral("state"));
                const CodecValue *label = call.arguments.find(QStringLiteral("label"));
                // A missing argument or one that isn't a string becomes an empty text. A malformed
                // call then shows up as an odd entry such as "on|" in the comparison instead of
                // stopping the handler.
                auto text = [](const CodecValue *v) { return v && v->get<QString>() ? *v->get<QString>() : QString(); };
                menuStates << text(state) + QLatin1Char('|') + text(label);
            }
            // Calls other than setState get a success too, so the app side gets an answer to
            // whatever it sends.
            result.success();
        });

        auto owned =
            std::make_unique<RecordingBackend>(SystemDns(MessengerLink(&appEnd)), DesktopEngineTimings{100ms, 250ms});
        // Taken before the bridge is made: the std::move there leaves owned empty, and the tests
        // could not reach the backend afterwards.
        backend = owned.get();
        // QElapsedTimer gives no defined time until it is started, so this comes before anything
        // can push a configuration.
        backend->clock.start();
        bridge = std::make_shared<NetworkBridge>(std::move(owned), MessengerLink(&appEnd));

        // The store lies in this Rig's temporary directory, so no setting carries over from one
        // test to another or comes from the user's own preferences.
        storage = std::make_shared<StorageService>(
            std::make_shared<SettingsPreferenceStore>(dir.filePath(QStringLiteral("prefs.conf"))));
        // One service for both diagnostics and the DNS provider below.
        auto dnsService = std::make_shared<DnsService>();
        diagnostics = std::make_shared<DiagnosticsService>(dnsService, DistributionEndpoint{},
                                                           std::make_shared<Probes>(probeOptions), diagnosticsOptions);
        activity = std::make_unique<ActivityProvider>(std::make_shared<ActivityLogService>(storage));
        dns = std::make_unique<DnsSettingsProvider>(storage, dnsService);
        auto profileService = std::make_shared<ProfileService>(storage);
        // Waited for here so that the provider, and after it the holder, are built on a service
        // that has finished loading. Tests can then ask for the active profile at once.
        halyard::test::await(profileService->load());
        profiles = std::make_unique<ProfilesProvider>(profileService);
        protection = std::make_unique<ProtectionProvider>(
            storage, std::make_shared<BlocklistService>(),
            std::make_shared<UpdateService>(storage, DistributionEndpoint{}, [this] { return dir.path(); }));
        settings = std::make_unique<SettingsProvider>(storage);
        // The latest point at which an earlier run can be imitated: storage, providers, system and
        // backend exist, while engine is still null. The hook must not touch engine.
        if (before)
            before(*this);
        engine = std::make_unique<EngineProvider>(activity.get(), bridge, diagnostics, dns.get(), profiles.get(),
                                                  protection.get(), settings.get(), timings);
        // Transitions only: a notification that changed something else (the
        // network described at start) is no state of its own.
        QObject::connect(engine.get(), &EngineProvider::changed, [this, last = engine->stateName()]() mutable {
            // The captured last is the lambda's own copy and is updated with each entry, so two
            // notifications while "on" leave a single "on" in the list.
            if (engine->stateName() != last)
                states << (last = engine->stateName());
        });
    }

    // "kind/title/detail/severity" of every entry, oldest first.
    QStringList log() const
    {
        QStringList lines;
        for (const auto &e : activity->service().events())
            lines.append(QStringLiteral("%1/%2/%3/%4")
                             .arg(activityKindName(e.kind), e.title, e.detail.value_or(QStringLiteral("-")),
                                  activitySeverityName(e.severity)));
        return lines;
    }

    // Runs the event loop until the holder answers. True means that the start was handed over, not
    // that protection is on: the state is still starting until the system reports enabled.
    bool start() { return halyard::test::await(engine->start()); }

    // Start, then approval, then the wait for the backend to notice it. QVERIFY and QTRY_COMPARE
    // return from this helper alone, so after a failure here the calling test goes on, with the
    // failure recorded.
    void bringOn()
    {
        QVERIFY(start());
        // Plays the user approving the configuration. Set before the start, it would be a system
        // that was on already, not an approval.
        system->enabled = true;
        QTRY_COMPARE_WITH_TIMEOUT(engine->state(), EngineState::on, 2000);
    }
};

} // namespace

// Tests share nothing: each builds its own Rig, with its own store, system double and messengers,
// so they can run singly or in any order.
class TestEngineProvider : public QObject {
    Q_OBJECT

private slots:
    // Walks the normal life of the holder once, then checks the same walk from four sides: the
    // holder's transitions, the tray, the activity log and what the system was given.
    void startWaitsForTheSystemAndStopReturnsToOff()
    {
        Rig rig;
        QCOMPARE(rig.engine->state(), EngineState::off);
        QTRY_COMPARE(rig.menuStates, QStringList{QStringLiteral("off|engineOff")});

        QVERIFY(rig.start());
        QCOMPARE(rig.engine->state(), EngineState::starting);
        // The guidance tells the user what to do next, so it must be there for as long as the
        // start waits on the approval.
        QCOMPARE(rig.engine->pendingGuidance(), std::optional<QString>(DesktopEngineBackend::kApprovalGuidance));
        // While the user has not approved, neither toggle nor start cancels.
        QVERIFY(!halyard::test::await(rig.engine->start()));
        halyard::test::await(rig.engine->toggle());
        QCOMPARE(rig.engine->state(), EngineState::starting);

        rig.system->enabled = true;
        // Nothing calls the holder when the double is changed. The backend has to find out by
        // itself, hence a wait with a limit and not a direct comparison.
        QTRY_COMPARE_WITH_TIMEOUT(rig.engine->state(), EngineState::on, 2000);
        QVERIFY(rig.engine->isProtected());
        halyard::test::await(rig.engine->toggle());
        QTRY_COMPARE(rig.engine->state(), EngineState::off);

        // The refused second start and the toggle while waiting have left no trace here:
        // "starting" appears once.
        QCOMPARE(rig.states, (QStringList{"preparing", "starting", "on", "stopping", "off"}));
        QTRY_COMPARE(rig.menuStates,
                     (QStringList{"off|engineOff", "preparing|enginePreparing", "starting|engineStarting",
                                  "on|engineOn", "stopping|engineStopping", "off|engineOff"}));
        // The name is read from the provider and not written out, so the test holds whichever
        // profile is the default one.
        const QString profile = rig.profiles->active().name;
        QCOMPARE(rig.log(),
                 (QStringList{"engine/logEngineStarted/" + profile + "/info", "engine/logEngineStopped/-/info"}));
        // What was saved has to be the resolver chosen in the DNS settings, not merely some
        // configuration that the system accepted.
        QCOMPARE(rig.system->saved->serverUrl, rig.dns->settings().provider().dohUrl);
    }

    // Protection outlives the app: at start the holder shows what the
    // system has, and only then does "protect at start-up" switch anything on.
    void theStateAtStartIsTheSystems_data()
    {
        QTest::addColumn<bool>("leftOn");
        QTest::addColumn<bool>("autoStart");
        QTest::addColumn<bool>("honours");
        QTest::addColumn<bool>("termsAccepted");
        QTest::addColumn<QString>("state");
        // How many times a configuration is handed to the system. Zero for a system left on is the
        // point of those rows: adopting what is there must not write it again.
        QTest::addColumn<int>("saves");
        QTest::newRow("left on") << true << false << false << true << "on" << 0;
        QTest::newRow("left on, auto-start on") << true << true << true << true << "on" << 0;
        QTest::newRow("left off") << false << false << true << true << "off" << 0;
        // The one row that starts anything: protection is off, the switch is on, the engine offers
        // it and the terms are accepted. Nobody approves in this test, so it stays at "starting"
        // after its single save.
        QTest::newRow("left off, auto-start on") << false << true << true << true << "starting" << 1;
        // This row and the next each take away one condition from the row above, so a holder that
        // forgets either of them would show "starting" and one save here.
        QTest::newRow("auto-start, terms not accepted") << false << true << true << false << "off" << 0;
        QTest::newRow("auto-start, not offered") << false << true << false << true << "off" << 0;
    }
    void theStateAtStartIsTheSystems()
    {
        QFETCH(bool, leftOn);
        QFETCH(bool, autoStart);
        QFETCH(bool, honours);
        QFETCH(bool, termsAccepted);
        QFETCH(QString, state);
        QFETCH(int, saves);
        // All of this has to be in place before the holder is made, because what it does at start
        // depends on it. Hence the hook and not plain calls after the constructor.
        Rig rig({}, {}, {}, [&](Rig &r) {
            r.backend->honours = honours;
            const DnsProvider provider = r.dns->settings().provider();
            if (leftOn) {
                r.system->installed = true;
                // The same server and addresses as the app's current settings hold, so the
                // system's configuration is one that the app would have written itself.
                r.system->saved = DohSettings{provider.dohUrl, provider.ipv4 + provider.ipv6};
                r.system->enabled = true;
            }
            halyard::test::await(r.settings->setAutoStart(autoStart));
            if (termsAccepted)
                halyard::test::await(r.settings->acceptTerms());
        });
        QTRY_VERIFY(!rig.menuStates.isEmpty());
        // The tray hears of no state before the system's.
        QCOMPARE(rig.menuStates.first().section(QLatin1Char('|'), 0, 0), QString::fromLatin1(leftOn ? "on" : "off"));
        QTRY_COMPARE(rig.engine->stateName(), state);
        // A save that shouldn't happen can't be waited for. This gives a late one time to arrive
        // before the count is compared.
        QTest::qWait(50);
        QCOMPARE(rig.system->saves, saves);
        if (!leftOn)
            return;
        // The holder goes straight from its initial state to "on". A "preparing" or "starting" in
        // between would mean that it had begun a start of its own instead of adopting what it
        // found.
        QCOMPARE(rig.states, QStringList{"on"});
        QCOMPARE(rig.system->approvalsOpened, 0);
        // Watched as after a start: a lapse waits, a change of setting
        // alone hands nothing over again.
        halyard::test::await(rig.settings->setFailureMode(FailureMode::failClosed));
        // The system lets go without the user having asked for a stop. The holder must fall back
        // to waiting, so that turning it on again in the system is enough to recover.
        rig.system->enabled = false;
        QTRY_COMPARE_WITH_TIMEOUT(rig.engine->state(), EngineState::starting, 2000);
        rig.system->enabled = true;
        QTRY_COMPARE_WITH_TIMEOUT(rig.engine->state(), EngineState::on, 2000);
        // Still none after a change of setting, a lapse and a recovery.
        QCOMPARE(rig.system->saves, 0);
    }

    // Covers both halves of the error state: how it is reached, with the system's reason kept for
    // the user, and that it is no dead end.
    void failuresEndInErrorAndAStartFromErrorBeginsAfresh()
    {
        Rig rig;
        rig.system->saveError = DnsSettingsError{QStringLiteral("disk full"), QStringLiteral("D"), 5};
        QVERIFY(!rig.start());
        QCOMPARE(rig.engine->state(), EngineState::error);
        const QString message = rig.engine->lastError().value_or(QString());
        // Contained, not equal: the holder may add words of its own, as long as the system's text
        // survives.
        QVERIFY2(message.contains(QLatin1String("disk full")), qPrintable(message));
        QCOMPARE(rig.log().last(), "error/logEngineFailed/" + message + "/critical");

        rig.system->saveError.reset();
        QVERIFY(rig.start());
        // The old message has to go with the new start, or the app would show an error beside a
        // start that is under way.
        QCOMPARE(rig.engine->lastError(), std::nullopt);
        QCOMPARE(rig.engine->state(), EngineState::starting);
    }

    // A refusal is the user's decision and not a failure, so the holder ends in off and logs a
    // warning, where a failed save ends in error and logs a critical entry. The reason is still
    // kept in lastError.
    void aRefusedPermissionLeavesProtectionOff()
    {
        Rig rig;
        rig.backend->refusePermission = true;
        QVERIFY(!rig.start());
        QCOMPARE(rig.engine->state(), EngineState::off);
        QCOMPARE(rig.engine->lastError(), std::optional<QString>(QStringLiteral("permissionDenied")));
        QCOMPARE(rig.states, (QStringList{"preparing", "off"}));
        QCOMPARE(rig.log(), QStringList{"error/logPermissionDenied/-/warning"});
        // The permission comes first: without it nothing may reach the system.
        QCOMPARE(rig.system->saves, 0);
    }

    // Three changes a fifth of the quiet period apart while on become one
    // update, a whole quiet period after the last of them and not before;
    // while off, changes push nothing. The quiet period is shortened here;
    // the next test holds the production one.
    void aBurstOfChangesWhileOnIsPushedOnceAfterTheLast()
    {
        constexpr auto quiet = 150ms;
        // The gap is 30 ms and the window 225 ms. Changes at about 0, 30 and 60 ms should give one
        // push at 210 ms or later. A timer that wasn't started again by later changes would fire
        // at about 150 ms, which is too early for the check below.
        constexpr auto gap = quiet / 5;
        constexpr auto window = quiet * 3 / 2; // a second update would come within it
        Rig rig({}, {}, EngineProviderTimings{quiet});
        // While not on, changes push nothing.
        halyard::test::await(rig.settings->setDetailedLog(true));
        // Longer than the quiet period, so a push wrongly armed by the change above would have
        // come by now.
        QTest::qWait(int(window.count()));
        QVERIFY(rig.backend->updates.empty());

        rig.bringOn();
        halyard::test::await(rig.settings->setFailureMode(FailureMode::failClosed));
        QTest::qWait(int(gap.count()));
        halyard::test::await(rig.settings->setAutoStart(true));
        QTest::qWait(int(gap.count()));
        // Read before the change: the holder's timer starts no earlier.
        const qint64 third = rig.backend->clock.elapsed();
        halyard::test::await(rig.dns->setMode(DnsMode::custom));
        QTRY_COMPARE(rig.backend->updates.size(), std::size_t(1));
        // Both times are cut to whole milliseconds by the same clock, which can't make a true gap
        // of 150 ms look shorter than 150.
        QVERIFY(rig.backend->updates[0].first - third >= quiet.count());
        // A reference into the vector, so it is used up before the next wait: another push could
        // move the elements.
        const EngineConfig &pushed = rig.backend->updates[0].second;
        // The single update must carry all three changes, so it has to be built from the settings
        // as they are when the quiet period ends, not from those at the first change.
        QCOMPARE(pushed.failureMode, FailureMode::failClosed);
        QVERIFY(pushed.autoStart);
        QCOMPARE(pushed.dns.mode, DnsMode::custom);
        // Lets a further push show itself: with one timer for each change, the others would come
        // within this time.
        QTest::qWait(int(window.count()));
        QCOMPARE(rig.backend->updates.size(), std::size_t(1));
    }

    // The lists are fetched only for an engine that filters: while the
    // system's own resolver does the work, no pass is ever armed.
    void blocklistsAreScheduledOnlyForAnEngineThatFilters()
    {
        // Both kinds of engine go through the same steps with a new Rig, so a difference in arming
        // can come from nothing but the flag.
        for (const bool filters : {false, true}) {
            Rig rig;
            rig.backend->filters = filters;
            // Its directory function captures this pass's rig by reference, so the service mustn't
            // be used beyond the pass.
            auto updates = std::make_shared<UpdateService>(rig.storage, DistributionEndpoint::configured(),
                                                           [&rig] { return rig.dir.path(); });
            auto updater =
                std::make_shared<BlocklistUpdater>(rig.storage, std::make_shared<BlocklistService>(), updates);
            BlocklistSchedule *schedule =
                scheduleBlocklistUpdates(rig.engine.get(), rig.protection.get(), std::move(updater));
            QVERIFY(!schedule->isArmed());
            rig.bringOn();
            // Armed exactly when the engine filters: false expects an idle schedule even though
            // protection is on, true expects a running one.
            QCOMPARE(schedule->isArmed(), filters);
            halyard::test::await(rig.engine->stop());
            // Stopping must disarm it again, or lists would go on being fetched with protection
            // off.
            QVERIFY(!schedule->isArmed());
        }
    }

    // The holder as production builds it waits 400 ms after a change.
    void theProductionQuietPeriodIsFourHundredMilliseconds()
    {
        // No timings are passed, so the holder gets the default EngineProviderTimings.
        Rig rig;
        rig.bringOn();
        // Taken before the change, so the measured span can be longer than the timer's but not
        // shorter. A slow machine can't make the lower bound below fail.
        const qint64 changed = rig.backend->clock.elapsed();
        halyard::test::await(rig.settings->setFailureMode(FailureMode::failClosed));
        QTRY_COMPARE(rig.backend->updates.size(), std::size_t(1));
        QVERIFY(rig.backend->updates[0].first - changed >= 400);
        QCOMPARE(rig.backend->updates[0].second.failureMode, FailureMode::failClosed);
    }

    // Choosing a profile while off changes the choice and the log, and the engine hears of it with
    // the next start. While on, the engine is told too.
    void aProfileIsMadeActiveAndPushedOnlyWhileOn()
    {
        Rig rig;
        const auto &all = rig.profiles->all();
        // Guards the index below. QVERIFY leaves the test if there is no second profile.
        QVERIFY(all.size() >= 2);
        // A copy and not a reference into the provider's list, so the later comparisons use the
        // profile as it was when chosen.
        const CompatibilityProfile second = all[1];
        halyard::test::await(rig.engine->applyProfile(second, true));
        QCOMPARE(rig.profiles->active().id, second.id);
        // Comes from the true passed above.
        QVERIFY(rig.profiles->pinned());
        QVERIFY(rig.backend->updates.empty());
        QCOMPARE(rig.log().last(), "profile/logProfileApplied/" + second.name + "/info");

        rig.bringOn();
        halyard::test::await(rig.engine->applyProfile(all[0]));
        // Compared at once, without a wait: the push belongs to applyProfile itself and is done
        // when the await returns, whereas a changed setting would take the 400 ms quiet period. A
        // count of one also shows that coming on pushed nothing.
        QCOMPARE(rig.backend->updates.size(), std::size_t(1));
        QCOMPARE(rig.backend->updates[0].second.profile.id, all[0].id);
        QCOMPARE(rig.engine->buildConfig().profile.id, all[0].id);
    }

    void countersAndBlockedLookupsAreLogged_data()
    {
        QTest::addColumn<bool>("detailed");
        QTest::addColumn<QStringList>("expected");
        // The engine reports running totals and the log shows what each report adds. Totals of 3,
        // 5, 5 and 5 trackers give entries of 3 and 2 and none for the repeat. The first threat
        // then gives an entry of 1.
        QTest::newRow("summary") << false
                                 << QStringList{"blocked/logTrackersBlocked/3/info",
                                                "blocked/logTrackersBlocked/2/info",
                                                "threat/logThreatsBlocked/1/warning",
                                                "blocked/logTrackerBlockedNamed/ads.example/info",
                                                "threat/logThreatBlockedNamed/bad.example/warning"};
        // With the detailed log on, the two named lookups are the whole log and the count entries
        // are left out, so that no block is told twice.
        QTest::newRow("detailed") << true
                                  << QStringList{"blocked/logTrackerBlockedNamed/ads.example/info",
                                                 "threat/logThreatBlockedNamed/bad.example/warning"};
    }
    void countersAndBlockedLookupsAreLogged()
    {
        QFETCH(bool, detailed);
        QFETCH(QStringList, expected);
        Rig rig;
        halyard::test::await(rig.settings->setDetailedLog(detailed));
        // The signals are emitted by hand and the log is read straight after, so the holder has to
        // handle them within the emit, not later from the event loop.
        emit rig.backend->statsChanged(EngineStats{3, 0});
        emit rig.backend->statsChanged(EngineStats{5, 0});
        emit rig.backend->statsChanged(EngineStats{5, 0});
        emit rig.backend->statsChanged(EngineStats{5, 1});
        emit rig.backend->blocked(BlockedLookup{QStringLiteral("ads.example"), false});
        emit rig.backend->blocked(BlockedLookup{QStringLiteral("bad.example"), true});
        QCOMPARE(rig.log(), expected);
        // The holder keeps the totals themselves and not the sums of the log, so they are the same
        // for both rows.
        QCOMPARE(rig.engine->stats().trackersBlocked, 5);
        QCOMPARE(rig.engine->stats().threatsBlocked, 1);
    }

    // Whoever the notification reaches (QML bindings) reads the counts it is
    // about, once per change, never the ones before.
    void everyNotificationCarriesTheNewCounters()
    {
        Rig rig;
        QList<int> seen;
        // Reads the counts from inside the notification. If the holder announced a change before
        // storing it, the list would be 0 and 3 where 3 and 5 are expected.
        QObject::connect(rig.engine.get(), &EngineProvider::changed, rig.engine.get(),
                         [&] { seen << rig.engine->stats().trackersBlocked; });
        emit rig.backend->statsChanged(EngineStats{3, 0});
        emit rig.backend->statsChanged(EngineStats{5, 1});
        QCOMPARE(seen, (QList<int>{3, 5}));
    }

    // The country is learnt from a trace request, answered here by a local HTTPS server in place
    // of the real one.
    void aRefreshReplacesTheLearntCountry()
    {
        peers::Certs certs;
        peers::ProbeFixture trace;
        QVERIFY(certs.generate());
        QVERIFY(trace.start(certs));
        DiagnosticsOptions options;
        options.traceUrl = trace.url(QStringLiteral("/trace"));
        ProbeOptions probes;
        // The fixture's certificate is signed by an authority made for this test, which the probes
        // would otherwise refuse.
        probes.extraCaCertificates = certs.ca();
        Rig rig(options, probes);

        emit rig.backend->networkChanged();
        QTRY_VERIFY_WITH_TIMEOUT(rig.engine->network().country.has_value(), 5000);
        QCOMPARE(rig.log(), QStringList{"engine/logNetworkChanged/-/info"});

        // A refresh describes the network anew, so a country learnt for the earlier description
        // mustn't be kept.
        halyard::test::await(rig.engine->refreshNetwork());
        QCOMPARE(rig.engine->network().country, std::nullopt);
    }

    void theTrayTogglesUntilTheHolderIsDisposed()
    {
        Rig rig;
        // Calls from the host's end, as the tray does, and returns the app's whole answer, since
        // the tests below look at its kind.
        auto toggle = [&rig] { return halyard::test::await(rig.menuChannel.invokeMethod(QStringLiteral("toggle"))); };
        // What the app does not expect from the tray is answered and changes nothing.
        const QList<std::pair<QString, CodecValue>> strays{
            {QStringLiteral("setState"), CodecValue(CodecMap{{CodecValue("state"), CodecValue("on")}})},
            {QStringLiteral("close"), CodecValue(42)},
            {QStringLiteral("bogus"), CodecValue()}};
        for (const auto &[method, args] : strays)
            QCOMPARE(halyard::test::await(rig.menuChannel.invokeMethod(method, args)).kind,
                     MethodResponse::Kind::Success);
        QByteArray garbageReply;
        // Sent past the method channel, which would only produce well-formed messages. The reply
        // comes through the callback and stays empty until then.
        rig.hostEnd.send(QString::fromLatin1(MenuBarBridge::kChannel), QByteArray("\x07\xff", 2),
                         [&garbageReply](const QByteArray &reply) { garbageReply = reply; });
        QTRY_VERIFY(!garbageReply.isEmpty());
        const auto decoded = StandardCodec::decodeResponse(garbageReply);
        // The sender still has to get an error it can decode. With no reply at all, the host would
        // wait for nothing.
        QVERIFY(decoded && decoded->kind == MethodResponse::Kind::Error);
        QCOMPARE(decoded->code, QStringLiteral("bad_message"));
        // Checked after all the strays, above all the setState with "on": the tray is told states
        // and can't set them.
        QCOMPARE(rig.engine->state(), EngineState::off);

        QCOMPARE(toggle().kind, MethodResponse::Kind::Success);
        QCOMPARE(rig.engine->state(), EngineState::starting);

        rig.engine.reset();
        // With the holder gone, its handler must have left the channel as well. One still
        // installed would be called on a destroyed object.
        QCOMPARE(toggle().kind, MethodResponse::Kind::NotImplemented);
        // The backend goes on; nothing listens any more.
        rig.system->enabled = true;
        // The start begun by the toggle is carried on by the backend, which bridge keeps alive, so
        // protection still comes on with no holder to show it.
        QTRY_COMPARE_WITH_TIMEOUT(rig.backend->state(), EngineState::on, 2000);
    }
};

// Gives the tests a QCoreApplication, whose event loop the awaits and timers need, without a
// display.
QTEST_GUILESS_MAIN(TestEngineProvider)
#include "test_engine_provider.moc"
