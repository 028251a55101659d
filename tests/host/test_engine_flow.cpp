// Protection through Halyard's own engine, end to end on Linux: the engine
// holder and the filtering backend of the app library, the DNS channel, the
// host's bridge over the systemd-resolved settings manager, a fake resolved
// and our polkitd stand-in on a private bus, a recording stand-in for
// pkexec and the helper, and the real halyard-engine on that bus, sending
// lookups on to a local unbound over DoH. kdig asks the engine's listener.

#include "app_holders.h"
#include "dns_settings_bridge.h"
#include "fake_privileged_runner.h"
#include "fake_resolved_bus.h"
#include "peers.h"
#include "resolved_dns_settings_manager.h"
#include "system_protection.h"

#include "services/desktop/filtering_engine_backend.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

#include "support/await.h"
#include "support/polkit_stand_in.h"

using namespace halyard;
using namespace halyard::host;
using namespace std::chrono_literals;
using halyard::host::test::AppHolders;
using halyard::host::test::FakePrivilegedRunner;
using halyard::host::test::FakeResolvedBus;

namespace {

const QString kPolkit = QStringLiteral("org.freedesktop.PolicyKit1");
const QString kEngineAction = QStringLiteral("org.halyard.engine.configure");

struct Rig : AppHolders {
    QTemporaryDir dir;
    QTemporaryDir engineState;
    peers::Certs certs;
    peers::Unbound unbound;
    FakeResolvedBus bus;
    std::shared_ptr<FakePrivilegedRunner> runner = std::make_shared<FakePrivilegedRunner>();
    std::shared_ptr<ResolvedDnsSettingsManager> system;
    std::unique_ptr<QProcess> engineProcess;
    quint16 enginePort = 0;

    LocalBinaryMessenger hostEnd;
    LocalBinaryMessenger appEnd;
    MethodChannel dnsChannel{hostEnd, QString::fromLatin1(DnsSettingsBridge::kChannel)};
    MethodChannel menuChannel{hostEnd, QString::fromLatin1(MenuBarBridge::kChannel)};
    std::shared_ptr<NetworkBridge> bridge;

    QString error;

    ~Rig()
    {
        stopEngine();
        release();
    }

    QString dropIn() const { return dir.filePath(QStringLiteral("60-halyard.conf")); }

    bool setUp()
    {
        if (!certs.generate() || !unbound.start(certs))
            return fail(QStringLiteral("the local unbound did not start"));
        if (!bus.startBus(FakeResolvedBus::Resolved::absent, &error) || !bus.startResolved(&error) ||
            !bus.bus().startMock(kPolkit, halyard::test::polkitStandIn(), &error))
            return false;
        if (!allowEngine(true))
            return fail(QStringLiteral("the polkit stand-in did not take its rules"));
        enginePort = halyard::test::freePort();

        system = makeSystem();
        // What the helper does: apply-engine starts the engine (systemctl
        // enable --now returns once it is ready) and writes the drop-in;
        // remove deletes the drop-in and stops the engine.
        runner->onSuccess = [this](const QStringList &args) {
            if (args.value(0) == QLatin1String("apply-engine")) {
                QVERIFY(startEngine());
                QFile file(dropIn());
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write("[Resolve]\nDNS=127.0.0.153\nDNSOverTLS=no\nDomains=~.\n");
            } else {
                QFile::remove(dropIn());
                stopEngine();
            }
        };

        LocalBinaryMessenger::connectPeers(hostEnd, appEnd);
        DnsSettingsBridge::install(dnsChannel, system);
        menuChannel.setMethodCallHandler([](const MethodCall &, MethodResult result) { result.success(); });
        auto link = std::make_shared<EngineLink>(
            QDBusConnection::connectToBus(bus.address(), QStringLiteral("app-") + dir.path()), 15s);
        bridge = std::make_shared<NetworkBridge>(
            std::make_unique<FilteringEngineBackend>(SystemDns(MessengerLink(&appEnd)), link,
                                                     DesktopEngineTimings{100ms, 250ms}),
            MessengerLink(&appEnd));

        build(dir.path(), bridge);

        // The local unbound as the user's own DoH resolver, with no fallback
        // to the catalogue (nothing here reaches the internet).
        halyard::test::await(dns->setCustom(unbound.dohUrl()));
        halyard::test::await(dns->setFallbackEnabled(false));
        halyard::test::await(settings->setDetailedLog(true));
        return true;
    }

    // The user's saved configuration, resolved and the helper, as every
    // launch of the app (and `halyard --status`) reads them.
    std::shared_ptr<ResolvedDnsSettingsManager> makeSystem()
    {
        return std::make_shared<ResolvedDnsSettingsManager>(
            dir.filePath(QStringLiteral("dns-configuration.json")),
            ResolvedReaderOptions{bus.address(), dir.filePath(QStringLiteral("resolv.conf")), 3000ms}, runner,
            dropIn());
    }

    std::shared_ptr<EngineLink> makeLink(const QString &name, std::chrono::milliseconds timeout = 15s)
    {
        return std::make_shared<EngineLink>(QDBusConnection::connectToBus(bus.address(), name + dir.path()), timeout);
    }

    void turnOn()
    {
        halyard::test::await(engine->toggle());
        QTRY_COMPARE_WITH_TIMEOUT(runner->runs.size(), 1, 3000);
        QVERIFY(resolvedPointsAtEngine());
        runner->finish(HelperOutcome::succeeded);
        QTRY_COMPARE_WITH_TIMEOUT(engine->stateName() + engine->lastErrorText(), QStringLiteral("on"), 5000);
    }

    bool fail(const QString &why)
    {
        error = why;
        return false;
    }

    bool allowEngine(bool allowed)
    {
        QDBusMessage call =
            QDBusMessage::createMethodCall(kPolkit, QStringLiteral("/org/freedesktop/PolicyKit1/Authority"),
                                           QStringLiteral("org.freedesktop.DBus.Mock"), QStringLiteral("SetAllowed"));
        call.setArguments({allowed ? QStringList{kEngineAction} : QStringList{}});
        return bus.bus().control().call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
    }

    // As systemd runs it, on a loopback port of its own; ready once it owns
    // its name on the bus.
    bool startEngine()
    {
        if (engineProcess && engineProcess->state() != QProcess::NotRunning)
            return true;
        engineProcess = std::make_unique<QProcess>();
        engineProcess->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        engineProcess->start(QStringLiteral(HALYARD_ENGINE_PATH),
                             {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:%1").arg(enginePort),
                              QStringLiteral("--state-dir"), engineState.path(), QStringLiteral("--bus"), bus.address(),
                              QStringLiteral("--ca-file"), certs.path(QStringLiteral("ca.pem"))});
        return QTest::qWaitFor(
                   [this] {
                       return bus.bus().owned(QStringLiteral("org.halyard.Engine")) ||
                              engineProcess->state() == QProcess::NotRunning;
                   },
                   20000) &&
               engineProcess->state() == QProcess::Running;
    }

    void stopEngine()
    {
        if (!engineProcess || engineProcess->state() == QProcess::NotRunning)
            return;
        engineProcess->terminate();
        if (!engineProcess->waitForFinished(5000)) {
            engineProcess->kill();
            engineProcess->waitForFinished(5000);
        }
    }

    bool engineRunning() const { return engineProcess && engineProcess->state() == QProcess::Running; }

    // resolved (252) as it reports itself once it has read the engine's
    // drop-in: the global server on a loopback address under the loopback
    // link's index, and the network's own server on its link beside it.
    bool resolvedPointsAtEngine()
    {
        return bus.setGlobals(QStringLiteral("no"),
                              {QStringLiteral("1|127.0.0.153|0|"), QStringLiteral("2|192.0.2.1|0|")},
                              {QStringLiteral("0|.|1")});
    }

    // The addresses the engine's listener gives for `name` (A), or "failed".
    QStringList lookUp(const QString &name)
    {
        QProcess kdig;
        kdig.start(QStringLiteral("kdig"),
                   {QStringLiteral("@127.0.0.1"), QStringLiteral("-p"), QString::number(enginePort),
                    QStringLiteral("+retry=0"), QStringLiteral("+timeout=3"), QStringLiteral("+short"), name,
                    QStringLiteral("A")});
        if (!kdig.waitForFinished(15000) || kdig.exitCode() != 0)
            return {QStringLiteral("failed")};
        QStringList addresses;
        for (const QByteArray &line : kdig.readAllStandardOutput().split('\n'))
            if (!line.trimmed().isEmpty())
                addresses << QString::fromLatin1(line.trimmed());
        addresses.sort();
        return addresses;
    }

    QByteArray keptConfig() const
    {
        QFile file(engineState.filePath(QStringLiteral("config.json")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

// A later launch of the app by the same user, the first one having quit:
// channels, a bridge and holders of its own over the same saved files, the
// same resolved and the same engine.
struct LaterLaunch : AppHolders {
    LocalBinaryMessenger hostEnd;
    LocalBinaryMessenger appEnd;
    MethodChannel dnsChannel{hostEnd, QString::fromLatin1(DnsSettingsBridge::kChannel)};
    MethodChannel menuChannel{hostEnd, QString::fromLatin1(MenuBarBridge::kChannel)};
    QStringList menuStates; // as the tray heard them

    LaterLaunch(Rig &rig, const QString &name)
    {
        LocalBinaryMessenger::connectPeers(hostEnd, appEnd);
        DnsSettingsBridge::install(dnsChannel, rig.makeSystem());
        menuChannel.setMethodCallHandler([this](const MethodCall &call, MethodResult result) {
            if (const CodecValue *state = call.arguments.find(QStringLiteral("state"));
                call.method == QLatin1String("setState") && state && state->get<QString>())
                menuStates << *state->get<QString>();
            result.success();
        });
        build(rig.dir.path(), std::make_shared<NetworkBridge>(std::make_unique<FilteringEngineBackend>(
                                                                  SystemDns(MessengerLink(&appEnd)), rig.makeLink(name),
                                                                  DesktopEngineTimings{100ms, 250ms}),
                                                              MessengerLink(&appEnd)));
    }
    ~LaterLaunch() { release(); }
};

} // namespace

class TestEngineFlow : public QObject {
    Q_OBJECT

private slots:
    // Toggle, one approval, the drop-in, the engine configured, `on`; a rule
    // blocks at the engine within one debounce; the counters and the named
    // lookups reach the holder; the engine killed comes back configured and
    // still reporting; toggle off takes the drop-in and the engine away.
    void protectionGoesThroughTheEngine()
    {
        Rig rig;
        QVERIFY2(rig.setUp(), qPrintable(rig.error));

        halyard::test::await(rig.engine->toggle());
        QCOMPARE(rig.engine->state(), EngineState::starting);
        QTRY_COMPARE_WITH_TIMEOUT(rig.runner->runs, (QList<QStringList>{{"apply-engine"}}), 3000);
        QTRY_COMPARE(rig.engine->pendingGuidanceText(), QString::fromLatin1(FilteringEngineBackend::kApprovalGuidance));
        QVERIFY(!rig.engineRunning()); // nothing runs before the approval

        QVERIFY(rig.resolvedPointsAtEngine());
        rig.runner->finish(HelperOutcome::succeeded);
        QVERIFY(QFile::exists(rig.dropIn()));
        QTRY_COMPARE_WITH_TIMEOUT(rig.engine->stateName() + rig.engine->lastErrorText(), QStringLiteral("on"), 5000);
        QCOMPARE(rig.runner->runs.size(), 1); // one approval
        QVERIFY2(rig.keptConfig().contains(rig.unbound.dohUrl().toUtf8()), rig.keptConfig().constData());
        QCOMPARE(rig.lookUp(QStringLiteral("a.halyard.test")), (QStringList{"192.0.2.1", "192.0.2.2"}));

        // A rule from the domain-rules screen: at the engine after one debounce.
        QCOMPARE(rig.lookUp(QStringLiteral("ads.flow.example")), QStringList()); // unbound's NXDOMAIN
        halyard::test::await(
            rig.protection->addDomainRule(DomainRule{QStringLiteral("ads.flow.example"), RuleAction::block}));
        QTRY_COMPARE_WITH_TIMEOUT(rig.lookUp(QStringLiteral("ads.flow.example")), QStringList{"0.0.0.0"}, 3000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.engine->trackersBlocked() >= 1, 3000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.activity->exportText().contains(QLatin1String("ads.flow.example")), 3000);
        QCOMPARE(rig.runner->runs.size(), 1); // no new approval for a rule

        // kill -9: the service manager starts it again (here the test does),
        // with its kept configuration; the app asks for blocked lookups again.
        ::kill(pid_t(rig.engineProcess->processId()), SIGKILL);
        QVERIFY(rig.engineProcess->waitForFinished(5000));
        QVERIFY(rig.startEngine());
        QCOMPARE(rig.lookUp(QStringLiteral("ads.flow.example")), QStringList{"0.0.0.0"});
        QTRY_COMPARE_WITH_TIMEOUT(rig.engine->stateName(), QStringLiteral("on"), 5000);
        halyard::test::await(
            rig.protection->addDomainRule(DomainRule{QStringLiteral("after.flow.example"), RuleAction::block}));
        QTRY_COMPARE_WITH_TIMEOUT(rig.lookUp(QStringLiteral("after.flow.example")), QStringList{"0.0.0.0"}, 3000);
        QTRY_VERIFY_WITH_TIMEOUT(rig.activity->exportText().contains(QLatin1String("after.flow.example")), 3000);
        QVERIFY(rig.engine->trackersBlocked() >= 1);

        rig.engine->requestToggle(); // lasts as long as the switch-off prompt
        QTRY_COMPARE_WITH_TIMEOUT(rig.runner->runs.last(), QStringList{"remove"}, 3000);
        rig.runner->finish(HelperOutcome::succeeded);
        QTRY_COMPARE_WITH_TIMEOUT(rig.engine->state(), EngineState::off, 3000);
        QVERIFY(!QFile::exists(rig.dropIn()));
        QVERIFY(!rig.engineRunning());
        // A poll that caught the engine while it was dead shows "starting"
        // until it is back; nothing else comes between on and stopping.
        QCOMPARE(rig.states.mid(0, 3), (QStringList{"preparing", "starting", "on"}));
        QCOMPARE(rig.states.mid(rig.states.size() - 2), (QStringList{"stopping", "off"}));
        for (const QString &state : rig.states.mid(3, rig.states.size() - 5))
            QVERIFY2(state == QLatin1String("starting") || state == QLatin1String("on"), qPrintable(state));
    }

    // Protection outlives the app. A later launch finds it on without asking
    // anyone, tells the engine its configuration again and drives it as
    // after a start; one whose configuration the engine refuses claims
    // nothing and takes nothing away. With no app at all, `halyard --status`
    // reads the same from the system.
    void aLaterLaunchFindsProtectionOn()
    {
        Rig rig;
        QVERIFY2(rig.setUp(), qPrintable(rig.error));
        rig.turnOn();
        const auto statusAlone = [&rig] {
            return halyard::test::await(readSystemProtection(rig.makeSystem(), rig.makeLink("status-", 5s)));
        };
        QCOMPARE(statusAlone(), QStringLiteral("on"));
        rig.release(); // the app quits
        rig.bridge.reset();

        {
            LaterLaunch later(rig, QStringLiteral("later-"));
            QTRY_COMPARE_WITH_TIMEOUT(later.engine->stateName(), QStringLiteral("on"), 5000);
            QCOMPARE(later.states, QStringList{"on"});
            QTRY_COMPARE(later.menuStates.value(0), QStringLiteral("on"));
            halyard::test::await(
                later.protection->addDomainRule(DomainRule{QStringLiteral("later.flow.example"), RuleAction::block}));
            QTRY_COMPARE_WITH_TIMEOUT(rig.lookUp(QStringLiteral("later.flow.example")), QStringList{"0.0.0.0"}, 3000);
        }

        QVERIFY(rig.allowEngine(false));
        {
            LaterLaunch refused(rig, QStringLiteral("refused-"));
            QTRY_COMPARE_WITH_TIMEOUT(refused.menuStates, QStringList{"off"}, 5000);
            QCOMPARE(refused.engine->state(), EngineState::off);
        }
        QVERIFY(QFile::exists(rig.dropIn()));
        QCOMPARE(rig.lookUp(QStringLiteral("later.flow.example")), QStringList{"0.0.0.0"});
        QCOMPARE(rig.runner->runs, (QList<QStringList>{{"apply-engine"}})); // one approval, ever

        rig.stopEngine(); // resolved still sends everything to it
        QCOMPARE(statusAlone(), QStringLiteral("off"));
    }

    // An engine that refuses its configuration: the start fails and the
    // system is asked to take its own servers back, with one more run of
    // the helper and no other.
    void anEngineThatRefusesTheConfigurationIsUndone()
    {
        Rig rig;
        QVERIFY2(rig.setUp(), qPrintable(rig.error));
        QVERIFY(rig.allowEngine(false));

        halyard::test::await(rig.engine->toggle());
        QTRY_COMPARE_WITH_TIMEOUT(rig.runner->runs.size(), 1, 3000);
        QVERIFY(rig.resolvedPointsAtEngine());
        rig.runner->finish(HelperOutcome::succeeded);
        QTRY_COMPARE_WITH_TIMEOUT(rig.runner->runs.last(), QStringList{"remove"}, 5000);
        rig.runner->finish(HelperOutcome::succeeded);
        QTRY_COMPARE_WITH_TIMEOUT(rig.engine->state(), EngineState::error, 5000);
        QCOMPARE(rig.engine->lastErrorText(), QString::fromLatin1(FilteringEngineBackend::kRefusedGuidance));
        QVERIFY(!QFile::exists(rig.dropIn()));
        QVERIFY(!rig.engineRunning());
        QTest::qWait(500);
        QCOMPARE(rig.runner->runs, (QList<QStringList>{{"apply-engine"}, {"remove"}}));
    }
};

QTEST_GUILESS_MAIN(TestEngineFlow)
#include "test_engine_flow.moc"
