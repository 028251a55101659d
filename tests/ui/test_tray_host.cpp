#include "app_delegate.h"
#include "ui/ui_engine.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QtTest>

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

        const QList<QAction *> actions = menuBar.menu()->actions();
        QVERIFY(std::any_of(actions.begin(), actions.end(),
                            [](QAction *a) { return a->text() == QLatin1String("Quit Halyard"); }));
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

    void withoutATrayThePanelIsAnOrdinaryWindow()
    {
        UiEngine engine(QStringLiteral("halyard"));
        engine.registerPreferenceStore(std::make_shared<SettingsPreferenceStore>(m_config.filePath("p.conf")));
        engine.run();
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
