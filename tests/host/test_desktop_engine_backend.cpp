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
};

QTEST_GUILESS_MAIN(TestDesktopEngineBackend)
#include "test_desktop_engine_backend.moc"
