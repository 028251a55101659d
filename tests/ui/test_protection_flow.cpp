// Protection from the tray to the system's DNS service and back, in one
// process: the host's tray controller and DNS bridge, the app library booted
// in its UI engine with the engine holder and the desktop backend at their
// production timings, talking over the real channels. Only the system's DNS
// service is the double.

#include "dns_settings_bridge.h"
#include "fake_dns_settings_manager.h"
#include "main.h"
#include "menu_bar_controller.h"
#include "panel_placement.h"

#include "providers/activity_provider.h"
#include "providers/engine_provider.h"
#include "providers/settings_provider.h"
#include "services/desktop/desktop_engine_backend.h"
#include "ui/ui_engine.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QTemporaryDir>
#include <QtTest>

#include "screenshot.h"
#include "support/await.h"

using namespace halyard;
using namespace halyard::host;
using halyard::host::test::FakeDnsSettingsManager;

namespace {

// What AppDelegate assembles, with the system's DNS service replaced.
struct Host {
    UiEngine engine{QStringLiteral("halyard")};
    std::shared_ptr<FakeDnsSettingsManager> system = std::make_shared<FakeDnsSettingsManager>();
    std::unique_ptr<MethodChannel> dnsChannel;
    MenuBarController menuBar;
    EngineProvider *holder = nullptr;
    ActivityProvider *activity = nullptr;
    QStringList states;

    explicit Host(const QString &preferences)
    {
        // Past the consent gate: a first launch would open the panel on it at once.
        auto store = std::make_shared<SettingsPreferenceStore>(preferences);
        halyard::test::await(store->setString(QStringLiteral("accepted_terms_version"),
                                              QString::fromLatin1(SettingsProvider::kTermsVersion)));
        engine.registerPreferenceStore(store);
        engine.registerDesktopServices(std::make_shared<DesktopServices>());
        engine.run(halyard::halyardMain);
        dnsChannel =
            std::make_unique<MethodChannel>(engine.messenger(), QString::fromLatin1(DnsSettingsBridge::kChannel));
        DnsSettingsBridge::install(*dnsChannel, system);
        menuBar.attach(engine);
    }

    bool boot()
    {
        engine.bootstrap()->ensureStarted();
        if (!QTest::qWaitFor([this] { return engine.bootstrap()->status() != BootstrapController::Booting; }, 10000))
            return false;
        if (engine.bootstrap()->status() != BootstrapController::Ready)
            return false;
        holder = engine.bootstrap()->scope()->read<EngineProvider>();
        activity = engine.bootstrap()->scope()->read<ActivityProvider>();
        // Transitions only: the network described at start notifies too.
        QObject::connect(holder, &EngineProvider::changed, [this, last = holder->stateName()]() mutable {
            if (holder->stateName() != last)
                states << (last = holder->stateName());
        });
        return true;
    }

    QString lastLogLine() const
    {
        const auto &events = activity->service().events();
        if (events.empty())
            return QString();
        const ActivityEvent &e = events.back();
        return QStringLiteral("%1/%2/%3").arg(e.title, e.detail.value_or(QString()), activitySeverityName(e.severity));
    }
};

// The tray icon's own window inside the tray, found by where the tray says it is.
QWindow *trayIconWindow(const QRect &geometry)
{
    for (QWindow *window : QGuiApplication::allWindows()) {
        if (window->isVisible() && window->geometry().size() == geometry.size() &&
            window->mapToGlobal(QPoint(0, 0)) == geometry.topLeft())
            return window;
    }
    return nullptr;
}

} // namespace

class TestProtectionFlow : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_counter = 0;

    QString preferences() { return m_dir.filePath(QStringLiteral("p%1.conf").arg(++m_counter)); }

private slots:
    void initTestCase()
    {
        qputenv("XDG_CONFIG_HOME", m_dir.path().toUtf8());
        QApplication::setQuitOnLastWindowClosed(false);
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
    }

    void aToggleGoesOnOnceApprovedAndOffAgain()
    {
        Host host(preferences());
        QVERIFY(host.boot());
        QCOMPARE(host.holder->state(), EngineState::off);

        QElapsedTimer clock;
        clock.start();
        host.holder->requestToggle();
        QTRY_COMPARE(host.holder->state(), EngineState::starting);
        QTRY_COMPARE(host.holder->pendingGuidanceText(), QString::fromLatin1(DesktopEngineBackend::kApprovalGuidance));
        QCOMPARE(host.system->approvalsOpened, 0);

        // The approval place opens once, 2.5 s into the start, and not again.
        QTRY_COMPARE_WITH_TIMEOUT(host.system->approvalsOpened, 1, 5000);
        QVERIFY2(clock.elapsed() >= 2400, qPrintable(QString::number(clock.elapsed())));

        // The user approves: the next poll (every 2 s) sees it.
        host.system->enabled = true;
        QTRY_COMPARE_WITH_TIMEOUT(host.holder->state(), EngineState::on, 2500);
        QCOMPARE(host.system->approvalsOpened, 1);
        const QString onLabel = QCoreApplication::translate("EngineProvider", "engineOn");
        QVERIFY(onLabel != QLatin1String("engineOn")); // the app's language is loaded
        QTRY_COMPARE(host.menuBar.trayIcon()->toolTip(), QStringLiteral("Halyard \u2014 ") + onLabel);

        host.holder->requestToggle();
        QTRY_COMPARE(host.holder->state(), EngineState::off);
        QCOMPARE(host.states, (QStringList{"preparing", "starting", "on", "stopping", "off"}));
        QTRY_COMPARE(host.menuBar.state(), QStringLiteral("off"));
    }

    void aFailedSaveEndsInErrorWithTheSystemsMessage()
    {
        Host host(preferences());
        QVERIFY(host.boot());
        host.system->saveError = DnsSettingsError{QStringLiteral("the configuration is read-only"),
                                                  QStringLiteral("NEConfigurationErrorDomain"), 9};
        QVERIFY(!halyard::test::await(host.holder->start()));
        QCOMPARE(host.holder->state(), EngineState::error);
        const QString message = host.holder->lastErrorText();
        QVERIFY2(message.contains(QLatin1String("the configuration is read-only")), qPrintable(message));
        QCOMPARE(host.lastLogLine(), "logEngineFailed/" + message + "/critical");
        QTRY_COMPARE(host.menuBar.state(), QStringLiteral("error"));
    }

    void theTrayIconOpensThePanelAndTheMenu()
    {
        Host host(preferences());
        QVERIFY(host.boot());
        QSystemTrayIcon *tray = host.menuBar.trayIcon();
        QVERIFY(tray);
        // Until the tray has embedded it, the icon sits at the screen's origin.
        QTRY_VERIFY2_WITH_TIMEOUT(tray->geometry().topLeft() != QPoint(0, 0) && trayIconWindow(tray->geometry()),
                                  "the tray icon never settled in the tray", 5000);
        QWindow *icon = trayIconWindow(tray->geometry());

        // A left click opens the panel where the placement rule puts it.
        QTest::mouseClick(icon, Qt::LeftButton, {}, QPoint(4, 4));
        PanelWindow *panel = host.menuBar.panel();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        const QPoint expected = placePanel(panel->screen()->availableGeometry(), tray->geometry(), panel->size());
        QTRY_COMPARE(panel->position(), expected);
        halyard::test::saveScreenshot(panel, QStringLiteral("tray_panel_open"));

        // A click elsewhere (another window taking the focus) closes it.
        QWindow elsewhere;
        elsewhere.setGeometry(0, 0, 80, 80);
        elsewhere.show();
        elsewhere.requestActivate();
        QTRY_VERIFY(!panel->isVisible());

        // A right click shows the menu built for the current state.
        QTest::mouseClick(icon, Qt::RightButton, {}, QPoint(4, 4));
        QTRY_VERIFY(host.menuBar.menu()->isVisible());
        QCOMPARE(host.menuBar.menu()->actions().at(2)->text(), QStringLiteral("Protect"));
        host.menuBar.menu()->hide();
        QVERIFY(!panel->isVisible());
    }
};

QTEST_MAIN(TestProtectionFlow)
#include "test_protection_flow.moc"
