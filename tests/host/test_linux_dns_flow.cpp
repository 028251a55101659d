// Protection switched on and off end to end on Linux: the engine holder and
// the desktop backend of the app library, the DNS channel, the host's DNS
// bridge over the systemd-resolved settings manager, a fake resolved on a
// private D-Bus bus, and a recording stand-in for pkexec and the helper.

#include "app_holders.h"
#include "dns_settings_bridge.h"
#include "fake_privileged_runner.h"
#include "fake_resolved_bus.h"
#include "resolved_dns_settings_manager.h"

#include "services/desktop/desktop_engine_backend.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "support/await.h"

using namespace halyard;
using namespace halyard::host;
using namespace std::chrono_literals;
using halyard::host::test::AppHolders;
using halyard::host::test::FakePrivilegedRunner;
using halyard::host::test::FakeResolvedBus;

namespace {

struct Rig : AppHolders {
    QTemporaryDir dir;
    FakeResolvedBus bus;
    std::shared_ptr<FakePrivilegedRunner> runner = std::make_shared<FakePrivilegedRunner>();
    std::shared_ptr<ResolvedDnsSettingsManager> system;

    LocalBinaryMessenger hostEnd;
    LocalBinaryMessenger appEnd;
    MethodChannel dnsChannel{hostEnd, QString::fromLatin1(DnsSettingsBridge::kChannel)};
    MethodChannel menuChannel{hostEnd, QString::fromLatin1(MenuBarBridge::kChannel)};
    // The app side of the DNS channel, to read what the host tells it.
    MethodChannel statusProbe{appEnd, QString::fromLatin1(DnsSettingsBridge::kChannel)};
    std::shared_ptr<NetworkBridge> bridge;

    QString error;

    ~Rig() { release(); }

    QString dropIn() const { return dir.filePath(QStringLiteral("60-halyard.conf")); }

    bool setUp(bool withResolved = true)
    {
        if (!bus.startBus(FakeResolvedBus::Resolved::absent, &error) || (withResolved && !bus.startResolved(&error)))
            return false;
        system = std::make_shared<ResolvedDnsSettingsManager>(
            dir.filePath(QStringLiteral("dns-configuration.json")),
            ResolvedReaderOptions{bus.address(), dir.filePath(QStringLiteral("resolv.conf")), 3000ms}, runner,
            dropIn());
        runner->onSuccess = [this](const QStringList &args) {
            QFile file(dropIn());
            if (args.value(0) == QLatin1String("apply")) {
                QVERIFY(file.open(QIODevice::WriteOnly));
            } else {
                // The helper reloads resolved, which forgets our servers.
                file.remove();
                QVERIFY(bus.setGlobals(QStringLiteral("no"), {}, {}));
            }
        };

        LocalBinaryMessenger::connectPeers(hostEnd, appEnd);
        DnsSettingsBridge::install(dnsChannel, system);
        menuChannel.setMethodCallHandler([](const MethodCall &, MethodResult result) { result.success(); });
        bridge =
            std::make_shared<NetworkBridge>(std::make_unique<DesktopEngineBackend>(SystemDns(MessengerLink(&appEnd)),
                                                                                   DesktopEngineTimings{100ms, 250ms}),
                                            MessengerLink(&appEnd));

        build(dir.path(), bridge);
        return true;
    }

    // The chosen resolver as resolved reports it once the helper's drop-in
    // is read, over TLS or as told.
    bool resolvedReports(const QString &dnsOverTls)
    {
        const DnsProvider provider = dns->settings().provider();
        QStringList servers;
        for (const QString &address : provider.ipv4 + provider.ipv6)
            servers << QStringLiteral("0|%1|0|%2").arg(address, provider.dotHost);
        return bus.setGlobals(dnsOverTls, servers, {QStringLiteral("0|.|1")});
    }

    QString hostGuidance()
    {
        const MethodResponse reply = halyard::test::await(statusProbe.invokeMethod(QStringLiteral("status")));
        const CodecValue *guidance = reply.value.find(QStringLiteral("guidance"));
        return guidance && guidance->get<QString>() ? *guidance->get<QString>() : QStringLiteral("-");
    }
};

} // namespace

class TestLinuxDnsFlow : public QObject {
    Q_OBJECT

private slots:
    void protectionFollowsTheApprovalAndResolved()
    {
        Rig rig;
        QVERIFY2(rig.setUp(), qPrintable(rig.error));
        const QString url = rig.dns->settings().provider().dohUrl;

        // Toggle: saved, waiting for the approval.
        halyard::test::await(rig.engine->toggle());
        QCOMPARE(rig.engine->state(), EngineState::starting);
        QCOMPARE(rig.hostGuidance(), QStringLiteral("linuxDnsApproval"));
        // The host's own word replaces the generic approval guidance.
        QTRY_COMPARE(rig.engine->pendingGuidanceText(), QStringLiteral("linuxDnsApproval"));

        // The engine opens the approval once: the helper is asked to apply
        // the saved resolver.
        QTRY_COMPARE_WITH_TIMEOUT(rig.runner->runs, (QList<QStringList>{{"apply", url}}), 3000);
        // The helper reloads resolved before it exits.
        QVERIFY(rig.resolvedReports(QStringLiteral("yes")));
        rig.runner->finish(HelperOutcome::succeeded);
        QTRY_COMPARE_WITH_TIMEOUT(rig.engine->stateName() + rig.engine->lastErrorText(), QStringLiteral("on"), 3000);
        QCOMPARE(rig.engine->pendingGuidanceText(), QString());
        QCOMPARE(rig.hostGuidance(), QStringLiteral("-"));

        // Falling back to plain DNS when TLS fails is not protection.
        QVERIFY(rig.resolvedReports(QStringLiteral("opportunistic")));
        QTRY_COMPARE_WITH_TIMEOUT(rig.engine->state(), EngineState::starting, 3000);
        QCOMPARE(rig.hostGuidance(), QStringLiteral("linuxDnsOverridden"));
        QCOMPARE(rig.engine->pendingGuidanceText(), QStringLiteral("linuxDnsOverridden"));
        QTest::qWait(400);
        QCOMPARE(rig.runner->runs.size(), 1); // once per start

        // The guidance notice's action asks again.
        halyard::test::await(rig.engine->resolveGuidance());
        QCOMPARE(rig.runner->runs.size(), 2);
        rig.runner->finish(HelperOutcome::succeeded);
        QVERIFY(rig.resolvedReports(QStringLiteral("yes")));
        QTRY_COMPARE_WITH_TIMEOUT(rig.engine->state(), EngineState::on, 3000);

        // Toggle off: the helper's prompt for removing the drop-in. While it
        // is open protection is still in force, and the panel says so; a
        // dismissed prompt leaves it on. (The switch-off lasts as long as the
        // prompt: started, not awaited.)
        rig.engine->requestToggle();
        QTRY_COMPARE_WITH_TIMEOUT(rig.runner->runs.size(), 3, 3000);
        QCOMPARE(rig.runner->runs.last(), QStringList{"remove"});
        QTest::qWait(400);
        QCOMPARE(rig.engine->state(), EngineState::stopping);
        rig.runner->finish(HelperOutcome::dismissed);
        QTRY_COMPARE_WITH_TIMEOUT(rig.engine->state(), EngineState::on, 3000);
        QCOMPARE(rig.engine->lastErrorText(), QString::fromLatin1(DesktopEngineBackend::kSwitchOffNotDone));
        QVERIFY(QFile::exists(rig.dropIn()));

        // Again, approved: the helper removes its drop-in; the saved resolver stays.
        rig.engine->requestToggle();
        QTRY_COMPARE_WITH_TIMEOUT(rig.runner->runs.size(), 4, 3000);
        QTest::qWait(400);
        QCOMPARE(rig.engine->state(), EngineState::stopping);
        rig.runner->finish(HelperOutcome::succeeded);
        QTRY_COMPARE_WITH_TIMEOUT(rig.engine->state(), EngineState::off, 3000);
        QVERIFY(!QFile::exists(rig.dropIn()));
        QCOMPARE(rig.system->dohSettings()->serverUrl, url);

        QCOMPARE(rig.states,
                 (QStringList{"preparing", "starting", "on", "starting", "on", "stopping", "on", "stopping", "off"}));
        const auto &events = rig.activity->service().events();
        QCOMPARE(std::count_if(events.begin(), events.end(),
                               [](const ActivityEvent &e) { return e.title == QLatin1String("logEngineStopped"); }),
                 1);
    }

    // Cloudflare chosen on the DNS screen while Quad9 is on: the system is
    // asked to take it (a new approval), the panel says "starting" until
    // resolved reports Cloudflare's servers, then "on". A setting that
    // leaves the resolver as it is asks for nothing.
    void aResolverChosenWhileOnReachesTheSystem()
    {
        Rig rig;
        QVERIFY2(rig.setUp(), qPrintable(rig.error));
        halyard::test::await(rig.engine->toggle());
        QTRY_COMPARE_WITH_TIMEOUT(rig.runner->runs.size(), 1, 3000);
        QVERIFY(rig.resolvedReports(QStringLiteral("yes")));
        rig.runner->finish(HelperOutcome::succeeded);
        QTRY_COMPARE_WITH_TIMEOUT(rig.engine->state(), EngineState::on, 3000);

        halyard::test::await(rig.dns->setCacheEnabled(false));
        QTest::qWait(1000); // past the debounce and an approval check
        QCOMPARE(rig.runner->runs.size(), 1);
        QCOMPARE(rig.engine->state(), EngineState::on);

        halyard::test::await(rig.dns->setProvider(QStringLiteral("cloudflare")));
        QTRY_COMPARE_WITH_TIMEOUT(rig.engine->state(), EngineState::starting, 3000);
        const QString cloudflare = DnsProvider::byId(QStringLiteral("cloudflare")).dohUrl;
        QTRY_COMPARE_WITH_TIMEOUT(rig.runner->runs.last(), (QStringList{"apply", cloudflare}), 3000);
        QCOMPARE(rig.system->dohSettings()->serverUrl, cloudflare);
        // resolved still has Quad9 until the helper is done.
        QTest::qWait(300);
        QCOMPARE(rig.engine->state(), EngineState::starting);
        QVERIFY(rig.resolvedReports(QStringLiteral("yes")));
        rig.runner->finish(HelperOutcome::succeeded);
        QTRY_COMPARE_WITH_TIMEOUT(rig.engine->stateName() + rig.engine->lastErrorText(), QStringLiteral("on"), 3000);
        QCOMPARE(rig.runner->runs.size(), 2);
        QCOMPARE(rig.states, (QStringList{"preparing", "starting", "on", "starting", "on"}));
    }

    // Conditions only the user can fix outside the app end the start in
    // `error` with the guidance as the message, so Protect is offered again
    // rather than "Starting…" for ever.
    void aStartThatCannotSucceedEndsInError()
    {
        Rig rig;
        QVERIFY2(rig.setUp(/*withResolved=*/false), qPrintable(rig.error));
        halyard::test::await(rig.engine->toggle());
        QCOMPARE(rig.engine->state(), EngineState::error);
        QCOMPARE(rig.engine->lastErrorText(), QStringLiteral("linuxDnsResolvedMissing"));
        QCOMPARE(rig.engine->pendingGuidanceText(), QString());
        QCOMPARE(rig.states, (QStringList{"preparing", "starting", "error"}));
    }

    void aDismissedApprovalEndsInErrorAndProtectAsksAgain()
    {
        Rig rig;
        QVERIFY2(rig.setUp(), qPrintable(rig.error));
        halyard::test::await(rig.engine->toggle());
        QTRY_COMPARE_WITH_TIMEOUT(rig.runner->runs.size(), 1, 3000);
        // While the prompt is open the engine keeps waiting, with no action of its own to offer.
        QCOMPARE(rig.engine->state(), EngineState::starting);
        QCOMPARE(rig.engine->guidanceActionText(), QString());
        rig.runner->finish(HelperOutcome::dismissed);
        QTRY_COMPARE_WITH_TIMEOUT(rig.engine->state(), EngineState::error, 3000);
        QCOMPARE(rig.engine->lastErrorText(), QStringLiteral("linuxDnsApprovalDismissed"));

        halyard::test::await(rig.engine->toggle()); // Protect again: a new prompt
        QCOMPARE(rig.engine->state(), EngineState::starting);
        QCOMPARE(rig.engine->lastErrorText(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(rig.runner->runs.size(), 2, 3000);
        QVERIFY(rig.resolvedReports(QStringLiteral("yes")));
        rig.runner->finish(HelperOutcome::succeeded);
        QTRY_COMPARE_WITH_TIMEOUT(rig.engine->stateName() + rig.engine->lastErrorText(), QStringLiteral("on"), 3000);
    }
};

QTEST_GUILESS_MAIN(TestLinuxDnsFlow)
#include "test_linux_dns_flow.moc"
