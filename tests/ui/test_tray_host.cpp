#include "app_delegate.h"
#include "main.h"
#include "tray_icon_image.h"
#include "ui/ui_engine.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>

#include "support/await.h"

using namespace halyard;
using namespace halyard::host;

class TestTrayHost : public QObject {
    Q_OBJECT

    QTemporaryDir m_config;

private slots:
    void initTestCase()
    {
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        QApplication::setQuitOnLastWindowClosed(false);
        // trayer is started beside Xvfb; give it a moment to claim the tray.
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
    }

    void atLaunchOnlyTheTrayItemIsVisible()
    {
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        QVERIFY(delegate.engine());
        QCOMPARE(delegate.engine()->name(), QStringLiteral("halyard"));

        MenuBarController &menuBar = delegate.menuBar();
        QVERIFY(menuBar.trayIcon() && menuBar.trayIcon()->isVisible());
        QVERIFY(!menuBar.panel()->isVisible());
        for (QWindow *w : QGuiApplication::topLevelWindows())
            QVERIFY2(!w->isVisible() || w->flags().testFlag(Qt::ToolTip), qPrintable(w->title()));

        QCOMPARE(menuBar.trayIcon()->toolTip(), QStringLiteral("Halyard"));
        const QList<QAction *> actions = menuBar.menu()->actions();
        QVERIFY(std::any_of(actions.begin(), actions.end(), [](QAction *a) {
            return a->text() == QLatin1String("Quit Halyard") && a->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_Q);
        }));
    }

    void aLeftClickTogglesTheFramelessPanel()
    {
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        MenuBarController &menuBar = delegate.menuBar();
        PanelWindow *panel = menuBar.panel();

        emit menuBar.trayIcon()->activated(QSystemTrayIcon::Trigger);
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        QCOMPARE(panel->size(), QSize(272, 428));
        QVERIFY(panel->flags().testFlag(Qt::FramelessWindowHint));
        QVERIFY(panel->flags().testFlag(Qt::Tool));
        QVERIFY(panel->rootObject());
        QCOMPARE(panel->source(), UiEngine::rootUrl());

        // A context-menu click does not toggle; a second left click hides it.
        emit menuBar.trayIcon()->activated(QSystemTrayIcon::Context);
        QVERIFY(panel->isVisible());
        emit menuBar.trayIcon()->activated(QSystemTrayIcon::Trigger);
        QTRY_VERIFY(!panel->isVisible());

        // Hiding the panel leaves the program running.
        QVERIFY(!QApplication::quitOnLastWindowClosed());
    }

    void setStateDrivesTheTooltipIconAndMenu_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<qreal>("opacity");
        QTest::addColumn<QString>("toggleText");
        QTest::addColumn<bool>("toggleEnabled");
        QTest::newRow("on, no label") << "on" << QString() << "Halyard \u2014 on" << 1.0 << "Disconnect" << true;
        QTest::newRow("starting") << "starting"
                                  << "Starting"
                                  << "Halyard \u2014 Starting" << 0.6 << "Connect" << false;
        QTest::newRow("unknown state") << "bogus"
                                       << "Bogus"
                                       << "Halyard \u2014 Bogus" << 0.45 << "Connect" << true;
        QTest::newRow("off") << "off"
                             << "Off"
                             << "Halyard \u2014 Off" << 0.45 << "Connect" << true;
    }

    void setStateDrivesTheTooltipIconAndMenu()
    {
        QFETCH(QString, state);
        QFETCH(QString, label);
        QFETCH(QString, tooltip);
        QFETCH(qreal, opacity);
        QFETCH(QString, toggleText);
        QFETCH(bool, toggleEnabled);
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        MenuBarController &menuBar = delegate.menuBar();
        MethodChannel app(delegate.engine()->appMessenger(), QStringLiteral("halyard/menubar"));
        CodecMap args{{CodecValue("state"), CodecValue(state)}};
        if (!label.isNull())
            args.emplace(CodecValue("label"), CodecValue(label));
        QVERIFY(test::await(app.invokeMethod(QStringLiteral("setState"), args)).isSuccess());

        QCOMPARE(menuBar.trayIcon()->toolTip(), tooltip);
        QCOMPARE(trayIconOpacity(menuBar.state()), opacity);
        menuBar.rebuildMenu();
        const QList<QAction *> actions = menuBar.menu()->actions();
        QCOMPARE(actions[0]->text(), label.isNull() ? state : label);
        QVERIFY(!actions[0]->isEnabled());
        QCOMPARE(actions[2]->text(), toggleText);
        QCOMPARE(actions[2]->isEnabled(), toggleEnabled);
    }

    void malformedSetStateChangesNothingAndTheAppIsAskedToToggle()
    {
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        MenuBarController &menuBar = delegate.menuBar();
        MethodChannel app(delegate.engine()->appMessenger(), QStringLiteral("halyard/menubar"));
        // Once booted, the app publishes its state; malformed calls must not change it.
        QTRY_COMPARE(menuBar.trayIcon()->toolTip(), QStringLiteral("Halyard \u2014 Off"));
        const QList<CodecValue> malformed{CodecValue(), CodecValue("on"), CodecValue(CodecMap{}),
                                          CodecValue(CodecMap{{CodecValue("state"), CodecValue(1)}})};
        for (const CodecValue &args : malformed)
            QVERIFY(test::await(app.invokeMethod(QStringLiteral("setState"), args)).isNotImplemented());
        QVERIFY(test::await(app.invokeMethod(QStringLiteral("hello"))).isNotImplemented());
        QCOMPARE(menuBar.state(), QStringLiteral("off"));
        QCOMPARE(menuBar.trayIcon()->toolTip(), QStringLiteral("Halyard \u2014 Off"));

        // "close" from the app library hides the panel.
        menuBar.togglePanel();
        QVERIFY(QTest::qWaitForWindowExposed(menuBar.panel()));
        QVERIFY(test::await(app.invokeMethod(QStringLiteral("close"))).isSuccess());
        QVERIFY(!menuBar.panel()->isVisible());

        // Connect in the menu sends "toggle" to the app library, without waiting for it.
        int toggles = 0;
        app.setMethodCallHandler([&](const MethodCall &call, MethodResult result) {
            toggles += call.method == QLatin1String("toggle");
            result.success();
        });
        menuBar.rebuildMenu();
        menuBar.menu()->actions()[2]->trigger();
        QTRY_COMPARE(toggles, 1);
    }

    void withoutATrayThePanelIsAnOrdinaryWindow()
    {
        UiEngine engine(QStringLiteral("halyard"));
        engine.registerPreferenceStore(std::make_shared<SettingsPreferenceStore>(m_config.filePath("p.conf")));
        engine.run(halyard::halyardMain);
        MenuBarController menuBar;
        menuBar.attach(engine, /*trayAvailable=*/false);
        QVERIFY(!menuBar.trayIcon());
        QVERIFY(QTest::qWaitForWindowExposed(menuBar.panel()));
        QVERIFY(!menuBar.panel()->isTrayPanel());
        QVERIFY(!menuBar.panel()->flags().testFlag(Qt::Tool));
        QCOMPARE(menuBar.panel()->size(), QSize(272, 428));
    }
};

QTEST_MAIN(TestTrayHost)
#include "test_tray_host.moc"
