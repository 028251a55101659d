#include "dns_settings_bridge.h"
#include "fake_dns_settings_manager.h"

#include "services/desktop/desktop_engine_backend.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QtTest>

#include "support/await.h"

using namespace halyard;
using namespace halyard::host;
using namespace std::chrono_literals;
using halyard::host::test::FakeDnsSettingsManager;

namespace {

// The system's service answering as slowly as the test asks, so a reply can
// be made to arrive after a stop.
class SlowSystem : public FakeDnsSettingsManager {
public:
    std::chrono::milliseconds delay{0};
    int loadsStarted = 0;
    int loadsFinished = 0;

    QCoro::Task<std::optional<DnsSettingsError>> load() override
    {
        ++loadsStarted;
        if (delay > 0ms)
            co_await QCoro::sleepFor(delay);
        auto error = co_await FakeDnsSettingsManager::load();
        ++loadsFinished;
        co_return error;
    }
};

// Short enough to keep the quiet windows below short; the approval check is
// due well after a start's first poll.
constexpr DesktopEngineTimings kFast{50ms, 150ms};
// Quiet windows: a few polls long, and long enough for a start's approval
// check to have come.
constexpr auto kFewPolls = kFast.poll * 7 / 2;
constexpr auto kPastApprovalCheck = kFast.approvalCheck + kFast.poll * 2;

// The backend against the host's real DNS bridge over the double of the
// system service, with every state it emits recorded.
struct Rig {
    LocalBinaryMessenger messenger;
    MethodChannel host{messenger, QString::fromLatin1(DnsSettingsBridge::kChannel)};
    std::shared_ptr<SlowSystem> system = std::make_shared<SlowSystem>();
    DesktopEngineBackend backend;
    QStringList states;

    explicit Rig(std::chrono::milliseconds replyTimeout = kChannelReplyTimeout)
        : backend(SystemDns(&messenger, replyTimeout), kFast)
    {
        DnsSettingsBridge::install(host, system);
        QObject::connect(&backend, &EngineBackend::stateChanged,
                         [this](EngineState s) { states << engineStateName(s); });
    }

    void start() { halyard::test::await(backend.start(EngineConfig{})); }
    void stop() { halyard::test::await(backend.stop()); }
    QString guidance() const { return backend.pendingGuidance().value_or(QStringLiteral("(none)")); }
};

// A window in which nothing more may happen.
void settle(std::chrono::milliseconds window)
{
    QTest::qWait(int(window.count()));
}

EngineConfig configFor(DnsSettings dns)
{
    EngineConfig config;
    config.dns = std::move(dns);
    return config;
}

EngineConfig resolver(const QString &id)
{
    return configFor(DnsSettings{}.copyWith({.providerId = id}));
}

EngineConfig custom(const QString &dohUrl, const QString &dotHost)
{
    return configFor(
        DnsSettings{}.copyWith({.mode = DnsMode::custom, .customDohUrl = dohUrl, .customDotHost = dotHost}));
}

QString urlOf(const QString &id)
{
    return DnsProvider::byId(id).dohUrl;
}

QString failureOf(const DesktopEngineBackend &backend)
{
    return backend.lastFailure().value_or(QStringLiteral("(none)"));
}

QCoro::Task<QStringList> answerLater(QStringList addresses)
{
    co_await QCoro::sleepFor(1ms);
    co_return addresses;
}

// The DoH lookup of a DoT host, answered as the test says and noted.
struct ScriptedLookup {
    QStringList answer;
    QList<QStringList> asked; // host, DoH URL

    DesktopEngineBackend::HostLookup function()
    {
        return [this](QString host, QString url) {
            asked << QStringList{host, url};
            return answerLater(answer);
        };
    }
};

QString startFailure(Rig &rig, const EngineConfig &config)
{
    try {
        halyard::test::await(rig.backend.start(config));
    } catch (const EngineStartFailure &failure) {
        return failure.message();
    }
    return QStringLiteral("(started)");
}

} // namespace

class TestDesktopEngineBackend : public QObject {
    Q_OBJECT

private slots:
    void capabilities()
    {
        Rig rig;
        QCOMPARE(rig.backend.state(), EngineState::off);
        QVERIFY(rig.backend.isNative());
        QVERIFY(!rig.backend.filtersQueries());
        QVERIFY(!rig.backend.honoursAutoStart());
        QVERIFY(halyard::test::await(rig.backend.requestPermission()));
        QCOMPARE(rig.guidance(), QStringLiteral("(none)"));
    }

    void approvalIsAskedForOncePerStart()
    {
        Rig rig;
        QElapsedTimer sinceStart;
        sinceStart.start();
        rig.start();
        QCOMPARE(rig.states, QStringList{"starting"});
        QCOMPARE(rig.guidance(), QStringLiteral("macosDnsApproval"));
        QCOMPARE(rig.system->saves, 1);
        QCOMPARE(rig.system->approvalsOpened, 0);

        QTRY_COMPARE_WITH_TIMEOUT(rig.system->approvalsOpened, 1, 3000);
        // A coarse timer may fire up to 5% early.
        QVERIFY2(sinceStart.elapsed() >= kFast.approvalCheck.count() * 95 / 100,
                 "the approval place opened before the check was due");

        // Polls go on; the place is not opened again.
        const int loads = rig.system->loadsStarted;
        QTRY_VERIFY(rig.system->loadsStarted >= loads + 3);
        QCOMPARE(rig.system->approvalsOpened, 1);

        // The user approves: on at the next poll, guidance gone.
        rig.system->enabled = true;
        QTRY_COMPARE_WITH_TIMEOUT(rig.backend.state(), EngineState::on, 1000);
        QCOMPARE(rig.guidance(), QStringLiteral("(none)"));

        // Switched off in the approval place while on: back to waiting, and
        // still no second automatic opening within this start.
        rig.system->enabled = false;
        QTRY_COMPARE_WITH_TIMEOUT(rig.backend.state(), EngineState::starting, 1000);
        QCOMPARE(rig.guidance(), QStringLiteral("macosDnsApproval"));
        settle(kPastApprovalCheck);
        QCOMPARE(rig.system->approvalsOpened, 1);

        // Stop: guidance clears at once; the revert opens the place.
        auto stopping = rig.backend.stop();
        QCOMPARE(rig.backend.state(), EngineState::stopping);
        QCOMPARE(rig.guidance(), QStringLiteral("(none)"));
        halyard::test::await(std::move(stopping));
        QCOMPARE(rig.backend.state(), EngineState::off);
        QCOMPARE(rig.system->approvalsOpened, 2);
        QCOMPARE(rig.states, (QStringList{"starting", "on", "starting", "stopping", "off"}));

        // No more polling once stopped.
        const int stoppedLoads = rig.system->loadsStarted;
        settle(kFewPolls);
        QCOMPARE(rig.system->loadsStarted, stoppedLoads);

        // A new start asks once more.
        rig.start();
        QTRY_COMPARE_WITH_TIMEOUT(rig.system->approvalsOpened, 3, 3000);
        settle(kPastApprovalCheck);
        QCOMPARE(rig.system->approvalsOpened, 3);
        rig.stop();
    }

    void theHostsOwnGuidanceWinsWhileItLasts()
    {
        Rig rig;
        rig.start();
        QCOMPARE(rig.guidance(), QString::fromLatin1(DesktopEngineBackend::kApprovalGuidance));
        // Only the approval place the user opens by hand is offered as an action.
        QCOMPARE(rig.backend.guidanceAction().value_or("(none)"), QStringLiteral("openSystemSettings"));
        rig.system->guidanceKey = QStringLiteral("linuxDnsApproval"); // the host's prompt is open
        QTRY_COMPARE(rig.guidance(), QStringLiteral("linuxDnsApproval"));
        QCOMPARE(rig.backend.guidanceAction().value_or("(none)"), QStringLiteral("(none)"));
        QCOMPARE(rig.backend.state(), EngineState::starting);
        rig.system->guidanceKey.reset();
        QTRY_COMPARE(rig.guidance(), QString::fromLatin1(DesktopEngineBackend::kApprovalGuidance));
        rig.stop();
        QCOMPARE(rig.guidance(), QStringLiteral("(none)"));
    }

    // Guidance that no wait can clear ends the start in `error` with that
    // guidance as its message, whether it is there at the first poll (the
    // start fails) or comes later (the approval refused); polling stops.
    void guidanceNoWaitCanClearEndsTheStart_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("atFirstPoll");
        QTest::newRow("resolved missing") << "linuxDnsResolvedMissing" << true;
        QTest::newRow("resolv.conf bypass") << "linuxDnsResolvConfBypass" << true;
        QTest::newRow("helper missing") << "linuxDnsHelperMissing" << true;
        QTest::newRow("approval dismissed") << "linuxDnsApprovalDismissed" << false;
        QTest::newRow("not authorised") << "linuxDnsNotAuthorised" << false;
    }

    void guidanceNoWaitCanClearEndsTheStart()
    {
        QFETCH(QString, key);
        QFETCH(bool, atFirstPoll);
        Rig rig;
        if (atFirstPoll) {
            rig.system->guidanceKey = key;
            QString raised;
            try {
                rig.start();
            } catch (const EngineStartFailure &failure) {
                raised = failure.message();
            }
            QCOMPARE(raised, key);
        } else {
            rig.system->guidanceKey = QStringLiteral("linuxDnsApproval");
            rig.start();
            QCOMPARE(rig.backend.state(), EngineState::starting);
            rig.system->guidanceKey = key;
            QTRY_COMPARE(rig.backend.state(), EngineState::error);
        }
        QCOMPARE(rig.backend.lastFailure().value_or("(none)"), key);
        QCOMPARE(rig.guidance(), QStringLiteral("(none)"));
        QCOMPARE(rig.states, (QStringList{"starting", "error"}));

        // Nothing polls any more: the fix happens outside, then a new start.
        const int loads = rig.system->loadsStarted;
        rig.system->guidanceKey.reset();
        rig.system->enabled = true;
        settle(kPastApprovalCheck);
        QCOMPARE(rig.system->loadsStarted, loads);
        QCOMPARE(rig.backend.state(), EngineState::error);
        rig.start();
        QCOMPARE(rig.backend.state(), EngineState::on);
        QCOMPARE(rig.backend.lastFailure().value_or("(none)"), QStringLiteral("(none)"));
        rig.stop();
    }

    // Once on, a lapse may pass (resolved restarting): it waits in `starting`.
    void aLapseAfterOnWaits()
    {
        Rig rig;
        rig.system->enabled = true;
        rig.start();
        QCOMPARE(rig.backend.state(), EngineState::on);
        rig.system->enabled = false;
        rig.system->guidanceKey = QStringLiteral("linuxDnsResolvedStopped");
        QTRY_COMPARE(rig.backend.state(), EngineState::starting);
        QCOMPARE(rig.guidance(), QStringLiteral("linuxDnsResolvedStopped"));
        rig.system->enabled = true;
        rig.system->guidanceKey.reset();
        QTRY_COMPARE(rig.backend.state(), EngineState::on);
        QCOMPARE(rig.states, (QStringList{"starting", "on", "starting", "on"}));
        rig.stop();
    }

    void alreadyApprovedNeedsNoApproval()
    {
        Rig rig;
        rig.system->enabled = true;
        rig.start(); // the start waits for its first poll
        QCOMPARE(rig.backend.state(), EngineState::on);
        QCOMPARE(rig.states, (QStringList{"starting", "on"}));
        settle(kPastApprovalCheck);
        QCOMPARE(rig.system->approvalsOpened, 0);

        halyard::test::await(rig.backend.actOnGuidance());
        QCOMPARE(rig.system->approvalsOpened, 1);
        rig.stop();
    }

    void failedApplyIsAnError_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("message");
        QTest::newRow("save_failed") << "save"
                                     << "disk full [HalyardDomain 28]";
        QTest::newRow("no handler") << "none"
                                    << "DNS settings bridge unavailable";
        QTest::newRow("error without message") << "silent"
                                               << "the system resolver could not be changed";
    }

    void failedApplyIsAnError()
    {
        QFETCH(QString, host);
        QFETCH(QString, message);
        Rig rig;
        if (host == QLatin1String("save"))
            rig.system->saveError = DnsSettingsError{"disk full", "HalyardDomain", 28};
        else if (host == QLatin1String("none"))
            rig.host.setMethodCallHandler({});
        else
            rig.host.setMethodCallHandler(
                [](const MethodCall &, MethodResult result) { result.error(QStringLiteral("save_failed")); });

        QString raised;
        try {
            rig.start();
        } catch (const EngineStartFailure &failure) {
            raised = failure.message();
        }
        QCOMPARE(raised, message);
        QCOMPARE(rig.states, (QStringList{"starting", "error"}));
        const int loads = rig.system->loadsStarted;
        settle(kPastApprovalCheck); // nothing polls or opens after a failed start
        QCOMPARE(rig.system->loadsStarted, loads);
        QCOMPARE(rig.system->approvalsOpened, 0);
    }

    // A poll still waiting for its status when stop begins: its reply says
    // "enabled", and must change nothing.
    void aLateStatusReplyAfterStopLeavesItOff()
    {
        Rig rig;
        rig.system->enabled = true;
        rig.start();
        QCOMPARE(rig.backend.state(), EngineState::on);

        rig.system->delay = 300ms;
        const int before = rig.system->loadsStarted;
        QTRY_VERIFY_WITH_TIMEOUT(rig.system->loadsStarted > before, 1000); // a poll is now in flight
        const int finishedAtStop = rig.system->loadsFinished;
        rig.stop();
        QCOMPARE(rig.backend.state(), EngineState::off);

        QTRY_VERIFY_WITH_TIMEOUT(rig.system->loadsFinished > finishedAtStop, 2000); // the late reply came
        settle(kFast.poll * 3 / 2);
        QCOMPARE(rig.backend.state(), EngineState::off);
        QCOMPARE(rig.states, (QStringList{"starting", "on", "stopping", "off"}));
        QCOMPARE(rig.guidance(), QStringLiteral("(none)"));
    }

    // Stop while the system is still taking the configuration: the start's
    // late success must not bring polling (and "on") back.
    void aStopDuringApplyWins()
    {
        Rig rig;
        rig.system->enabled = true;
        rig.system->delay = 300ms;
        auto starting = rig.backend.start(EngineConfig{});
        QCOMPARE(rig.backend.state(), EngineState::starting);
        rig.stop();
        QCOMPARE(rig.backend.state(), EngineState::off);

        halyard::test::await(std::move(starting)); // completes without raising
        const int loads = rig.system->loadsStarted;
        settle(kPastApprovalCheck);
        QCOMPARE(rig.backend.state(), EngineState::off);
        QCOMPARE(rig.system->loadsStarted, loads);
        QCOMPARE(rig.system->approvalsOpened, 1); // the revert only
        QCOMPARE(rig.states, (QStringList{"starting", "stopping", "off"}));
    }

    // A start that begins while an earlier stop still waits for the host
    // owns the state: the stop's late completion does not turn it off.
    void aStartAfterAPendingStopOwnsTheState()
    {
        Rig rig;
        rig.system->enabled = true;
        rig.start();
        std::vector<MethodResult> held;
        // "disable" is held until released; everything else reaches the bridge.
        auto bridgeHandler = std::make_shared<DnsSettingsBridge>(rig.system);
        rig.host.setMethodCallHandler([&held, bridgeHandler](const MethodCall &call, MethodResult result) {
            if (call.method == QLatin1String("disable"))
                return (void)held.push_back(std::move(result));
            bridgeHandler->handle(call, std::move(result));
        });
        auto stopping = rig.backend.stop();
        QTRY_COMPARE(held.size(), std::size_t(1));
        rig.start();
        QCOMPARE(rig.backend.state(), EngineState::on);
        settle(20ms);
        held.clear(); // the host finally answers the stop (empty reply)
        halyard::test::await(std::move(stopping));
        settle(kFast.poll * 3 / 2);
        QCOMPARE(rig.backend.state(), EngineState::on);
        DnsSettingsBridge::install(rig.host, rig.system);
        rig.stop();
        QCOMPARE(rig.backend.state(), EngineState::off);
    }

    // A host that takes the calls and never answers: start and stop still
    // end, within the reply bound.
    void aSilentHostCannotHoldTheEngine()
    {
        Rig rig(200ms);
        std::vector<MethodResult> held;
        rig.host.setMethodCallHandler(
            [&held](const MethodCall &, MethodResult result) { held.push_back(std::move(result)); });
        QString raised;
        try {
            rig.start();
        } catch (const EngineStartFailure &failure) {
            raised = failure.message();
        }
        QCOMPARE(raised, QStringLiteral("DNS settings bridge did not answer"));
        rig.stop();
        QCOMPARE(rig.states, (QStringList{"starting", "error", "stopping", "off"}));
        rig.host.setMethodCallHandler({});
        held.clear(); // the answers come at last, to nobody waiting
        settle(50ms);
        QCOMPARE(rig.backend.state(), EngineState::off);
    }

    // Cloudflare chosen while Quad9 is on: handed over again, waiting (and
    // asking for approval once) until the system reports it. A configuration
    // that names the same resolver changes nothing and asks for nothing.
    void aChangedResolverWhileOnIsHandedOverAgain()
    {
        Rig rig;
        rig.system->enabled = true;
        rig.start();
        QCOMPARE(rig.backend.state(), EngineState::on);
        QCOMPARE(rig.system->saved->serverUrl, urlOf("quad9"));

        EngineConfig sameResolver = resolver(QStringLiteral("quad9"));
        sameResolver.profile.id = QStringLiteral("another_profile");
        sameResolver.dns.cacheEnabled = false;
        halyard::test::await(rig.backend.updateConfig(sameResolver));
        settle(kPastApprovalCheck);
        QCOMPARE(rig.system->saves, 1);
        QCOMPARE(rig.system->approvalsOpened, 0);
        QCOMPARE(rig.states, (QStringList{"starting", "on"}));

        rig.system->enabled = false; // the system has not taken Cloudflare yet
        halyard::test::await(rig.backend.updateConfig(resolver(QStringLiteral("cloudflare"))));
        QCOMPARE(rig.backend.state(), EngineState::starting);
        QCOMPARE(rig.system->saves, 2);
        QCOMPARE(rig.system->saved->serverUrl, urlOf("cloudflare"));
        QCOMPARE(rig.system->saved->servers,
                 DnsProvider::byId("cloudflare").ipv4 + DnsProvider::byId("cloudflare").ipv6);
        QCOMPARE(rig.guidance(), QString::fromLatin1(DesktopEngineBackend::kApprovalGuidance));
        QTRY_COMPARE_WITH_TIMEOUT(rig.system->approvalsOpened, 1, 3000);

        rig.system->enabled = true;
        QTRY_COMPARE_WITH_TIMEOUT(rig.backend.state(), EngineState::on, 1000);
        QCOMPARE(rig.guidance(), QStringLiteral("(none)"));
        // Cloudflare again, while on: nothing.
        halyard::test::await(rig.backend.updateConfig(resolver(QStringLiteral("cloudflare"))));
        settle(kPastApprovalCheck);
        QCOMPARE(rig.system->saves, 2);
        QCOMPARE(rig.system->approvalsOpened, 1);
        QCOMPARE(rig.states, (QStringList{"starting", "on", "starting", "on"}));
        rig.stop();
    }

    // What the system answers to the new resolver is judged as for a start:
    // guidance no wait can clear ends it in `error` (said by lastFailure, as
    // nobody awaits an update's exception), the rest is waited out.
    void aChangedResolverFollowsTheStartsRules_data()
    {
        QTest::addColumn<QString>("guidance");
        QTest::addColumn<bool>("saveFails");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("failure");
        QTest::newRow("approval pending") << "linuxDnsApproval" << false << "starting"
                                          << "(none)";
        QTest::newRow("not authorised") << "linuxDnsNotAuthorised" << false << "error"
                                        << "linuxDnsNotAuthorised";
        QTest::newRow("resolved stopped") << "linuxDnsResolvedStopped" << false << "error"
                                          << "linuxDnsResolvedStopped";
        QTest::newRow("save fails") << "" << true << "error"
                                    << "disk full [HalyardDomain 28]";
    }
    void aChangedResolverFollowsTheStartsRules()
    {
        QFETCH(QString, guidance);
        QFETCH(bool, saveFails);
        QFETCH(QString, state);
        QFETCH(QString, failure);
        Rig rig;
        rig.system->enabled = true;
        rig.start();
        rig.system->enabled = false;
        if (!guidance.isEmpty())
            rig.system->guidanceKey = guidance;
        if (saveFails)
            rig.system->saveError = DnsSettingsError{"disk full", "HalyardDomain", 28};

        halyard::test::await(rig.backend.updateConfig(resolver(QStringLiteral("google"))));
        QCOMPARE(engineStateName(rig.backend.state()), state);
        QCOMPARE(failureOf(rig.backend), failure);
        if (rig.backend.state() == EngineState::error) {
            QCOMPARE(rig.states, (QStringList{"starting", "on", "starting", "error"}));
            QCOMPARE(rig.guidance(), QStringLiteral("(none)"));
            const int loads = rig.system->loadsStarted;
            settle(kPastApprovalCheck);
            QCOMPARE(rig.system->loadsStarted, loads);
            QCOMPARE(rig.system->approvalsOpened, 0);
        } else {
            QCOMPARE(rig.guidance(), guidance);
            QTRY_COMPARE_WITH_TIMEOUT(rig.system->approvalsOpened, 1, 3000);
        }
        rig.stop();
    }

    // Only a hand-over in force or under way has anything to replace; off or
    // failed, the next start takes whatever is chosen then.
    void anUpdateWithoutAHandOverChangesNothing()
    {
        Rig rig;
        halyard::test::await(rig.backend.updateConfig(resolver(QStringLiteral("cloudflare"))));
        QCOMPARE(rig.backend.state(), EngineState::off);
        rig.system->guidanceKey = QStringLiteral("linuxDnsResolvedMissing");
        QCOMPARE(startFailure(rig, resolver(QStringLiteral("quad9"))), QStringLiteral("linuxDnsResolvedMissing"));
        const int saves = rig.system->saves;
        halyard::test::await(rig.backend.updateConfig(resolver(QStringLiteral("cloudflare"))));
        settle(kFewPolls);
        QCOMPARE(rig.system->saves, saves);
        QCOMPARE(rig.states, (QStringList{"starting", "error"}));
    }

    // Stopped while the host still takes the new resolver: the update's late
    // success must not bring polling (and "on") back.
    void aStopDuringAnUpdateWins()
    {
        Rig rig;
        rig.system->enabled = true;
        rig.start();
        rig.system->delay = 300ms;
        auto updating = rig.backend.updateConfig(resolver(QStringLiteral("cloudflare")));
        QCOMPARE(rig.backend.state(), EngineState::starting);
        rig.stop();
        QCOMPARE(rig.backend.state(), EngineState::off);
        halyard::test::await(std::move(updating));
        const int loads = rig.system->loadsStarted;
        settle(kPastApprovalCheck);
        QCOMPARE(rig.backend.state(), EngineState::off);
        QCOMPARE(rig.system->loadsStarted, loads);
        QCOMPARE(rig.states, (QStringList{"starting", "on", "starting", "stopping", "off"}));
    }

    // systemd-resolved cannot use a DoH URL: a custom one alone ends the
    // start in `error` before anything reaches the system, unless it is a
    // catalogue resolver's own URL typed in by hand.
    void aCustomDohUrlAloneCannotBeHandedOver()
    {
        Rig rig;
        QCOMPARE(startFailure(rig, custom(QStringLiteral("https://doh.example.net/dns-query"), QString())),
                 QString::fromLatin1(DesktopEngineBackend::kCustomDohUnsupported));
        QCOMPARE(rig.system->saves, 0);
        QCOMPARE(rig.states, (QStringList{"starting", "error"}));

        rig.system->enabled = true;
        QCOMPARE(startFailure(rig, custom(urlOf("google"), QString())), QStringLiteral("(started)"));
        QCOMPARE(rig.backend.state(), EngineState::on);
        QCOMPARE(rig.system->saved->serverUrl, urlOf("google"));

        // Chosen while on, it ends in `error` and the system is not touched.
        halyard::test::await(
            rig.backend.updateConfig(custom(QStringLiteral("https://doh.example.net/dns-query"), QString())));
        QCOMPARE(rig.backend.state(), EngineState::error);
        QCOMPARE(failureOf(rig.backend), QString::fromLatin1(DesktopEngineBackend::kCustomDohUnsupported));
        QCOMPARE(rig.system->saves, 1);
        rig.stop();
    }

    // A DoT host of the user's own is looked up through the encrypted
    // resolver in use (the custom DoH URL, else the catalogue one), and its
    // addresses, each once and spelled canonically, go to the host with it.
    void aCustomDotHostIsLookedUpOverDohAndHandedOver()
    {
        Rig rig;
        ScriptedLookup lookup;
        rig.backend.setHostLookup(lookup.function());
        lookup.answer = {"192.0.2.7", "2001:DB8:0::7", "192.0.2.7", "not an address", "198.51.100.9"};
        rig.system->enabled = true;
        const QString dohUrl = QStringLiteral("https://doh.example.net/dns-query");
        QCOMPARE(startFailure(rig, custom(dohUrl, QStringLiteral("dot.example.net"))), QStringLiteral("(started)"));
        QCOMPARE(rig.backend.state(), EngineState::on);
        QCOMPARE(lookup.asked, (QList<QStringList>{{"dot.example.net", dohUrl}}));
        QCOMPARE(rig.system->saved->dotHost, QStringLiteral("dot.example.net"));
        QCOMPARE(rig.system->saved->serverUrl, QString());
        QCOMPARE(rig.system->saved->servers, (QStringList{"192.0.2.7", "2001:db8::7", "198.51.100.9"}));
        QCOMPARE(rig.system->savedDescription, QStringLiteral("Halyard Secure DNS (dot.example.net)"));

        // Another host while on: looked up, through Quad9 without a DoH URL
        // of the user's, and handed over.
        lookup.answer = {"203.0.113.5"};
        halyard::test::await(rig.backend.updateConfig(custom(QString(), QStringLiteral("dot2.example.net"))));
        QCOMPARE(lookup.asked.last(), (QStringList{"dot2.example.net", urlOf("quad9")}));
        QCOMPARE(rig.system->saved->servers, QStringList{"203.0.113.5"});
        // The same host in other capitals is the same server.
        halyard::test::await(rig.backend.updateConfig(custom(QString(), QStringLiteral("DOT2.example.net"))));
        QCOMPARE(lookup.asked.size(), 2);
        rig.stop();

        // No address to be had: nothing reaches the system.
        lookup.answer = {"not an address"};
        const int saves = rig.system->saves;
        QCOMPARE(startFailure(rig, custom(QString(), QStringLiteral("dot3.example.net"))),
                 QString::fromLatin1(DesktopEngineBackend::kCustomDotUnresolved));
        QCOMPARE(rig.system->saves, saves);
    }
};

QTEST_GUILESS_MAIN(TestDesktopEngineBackend)
#include "test_desktop_engine_backend.moc"
