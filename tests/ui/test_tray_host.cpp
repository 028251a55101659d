#include "app_delegate.h"
#include "launch_command_run.h"
#include "main.h"
#include "panel_placement.h"
#include "tray_icon_image.h"

#include "providers/settings_provider.h"
#include "ui/ui_engine.h"

#include <QApplication>
#include <QQuickItem>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

#include "support/await.h"

using namespace halyard;
using namespace halyard::host;

namespace {

// The tray host on an engine of its own, past the consent and in a chosen
// language, with a preference file no other case shares.
struct Tray {
    QTemporaryDir dir;
    UiEngine engine{QStringLiteral("halyard")};
    MenuBarController menuBar;

    explicit Tray(const QString &language = QStringLiteral("en"), bool trayAvailable = true, bool accepted = true)
    {
        auto prefs = std::make_shared<SettingsPreferenceStore>(dir.filePath(QStringLiteral("prefs.conf")));
        test::await(prefs->setString(QStringLiteral("locale"), language));
        if (accepted)
            test::await(prefs->setString(QStringLiteral("accepted_terms_version"),
                                         QString::fromLatin1(SettingsProvider::kTermsVersion)));
        engine.registerPreferenceStore(prefs);
        engine.run(halyard::halyardMain);
        menuBar.attach(engine, trayAvailable);
    }
    PanelWindow *panel() const { return menuBar.panel(); }
    QQuickItem *item(const char *name) const
    {
        return panel()->rootObject() ? panel()->rootObject()->findChild<QQuickItem *>(QLatin1String(name)) : nullptr;
    }
    void click() { emit menuBar.trayIcon()->activated(QSystemTrayIcon::Trigger); }
    // Where a click puts the panel: under the tray item, on its screen.
    QPoint placeUnderTheTray() const
    {
        const QRect tray = menuBar.trayIcon()->geometry();
        QScreen *screen = QGuiApplication::screenAt(tray.center());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        return placePanel(screen->availableGeometry(), tray, panel()->size());
    }
};

// The texts of the context menu as it shows when it opens.
QStringList openedMenuTexts(QMenu *menu)
{
    menu->popup(QPoint(40, 40));
    QStringList texts;
    for (QAction *action : menu->actions()) {
        if (!action->isSeparator())
            texts << action->text();
    }
    menu->hide();
    return texts;
}

} // namespace

class TestTrayHost : public QObject {
    Q_OBJECT

    QTemporaryDir m_config;

private slots:
    void initTestCase()
    {
        qputenv("XDG_CONFIG_HOME", m_config.path().toUtf8());
        QApplication::setQuitOnLastWindowClosed(false);
        // The delegate's cases read English whatever the machine's locale.
        test::await(SettingsPreferenceStore().setString(QStringLiteral("locale"), QStringLiteral("en")));
        // Past the consent gate: the panel's first page is the home panel,
        // whose engine holder publishes the state to the tray.
        test::await(SettingsPreferenceStore().setString(QStringLiteral("accepted_terms_version"),
                                                        QString::fromLatin1(SettingsProvider::kTermsVersion)));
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

        // Nor once the panel has been prepared for the first click.
        QVERIFY(menuBar.panel()->isPrepared() || QSignalSpy(menuBar.panel(), &PanelWindow::prepared).wait(30000));
        for (QWindow *w : QGuiApplication::topLevelWindows())
            QVERIFY2(!w->isVisible() || w->flags().testFlag(Qt::ToolTip), qPrintable(w->title()));
        QVERIFY(!QGuiApplication::focusWindow());

        const QList<QAction *> actions = menuBar.menu()->actions();
        const QString quit = delegate.engine()->localizer()->text(QStringLiteral("quit"));
        QVERIFY(std::any_of(actions.begin(), actions.end(), [&quit](QAction *a) {
            return a->text() == quit && a->shortcut() == QKeySequence(Qt::CTRL | Qt::Key_Q);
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
        // A state the tables name is shown in the panel's words; the app's label
        // (or the bare name) only for one they do not.
        QTest::newRow("on, no label") << "on" << QString() << "Halyard \u2014 Protected" << 1.0 << "Disconnect" << true;
        QTest::newRow("starting") << "starting"
                                  << "Starting"
                                  << "Halyard \u2014 Starting\u2026" << 0.6 << "Protect" << false;
        QTest::newRow("unknown state") << "bogus"
                                       << "Bogus"
                                       << "Halyard \u2014 Bogus" << 0.45 << "Protect" << true;
        QTest::newRow("unknown state, no label")
            << "bogus" << QString() << "Halyard \u2014 bogus" << 0.45 << "Protect" << true;
        QTest::newRow("off") << "off"
                             << "Off"
                             << "Halyard \u2014 Not protected" << 0.45 << "Protect" << true;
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
        QCOMPARE(actions[0]->text(), tooltip.mid(QStringLiteral("Halyard \u2014 ").size()));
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
        QTRY_COMPARE(menuBar.trayIcon()->toolTip(), QStringLiteral("Halyard \u2014 Not protected"));
        const QList<CodecValue> malformed{CodecValue(), CodecValue("on"), CodecValue(CodecMap{}),
                                          CodecValue(CodecMap{{CodecValue("state"), CodecValue(1)}})};
        for (const CodecValue &args : malformed)
            QVERIFY(test::await(app.invokeMethod(QStringLiteral("setState"), args)).isNotImplemented());
        QVERIFY(test::await(app.invokeMethod(QStringLiteral("hello"))).isNotImplemented());
        QCOMPARE(menuBar.state(), QStringLiteral("off"));
        QCOMPARE(menuBar.trayIcon()->toolTip(), QStringLiteral("Halyard \u2014 Not protected"));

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

    // A first launch shows the consent at once, not only a tray icon; the
    // tray's toggle waits for it; the panel's item says which way it goes.
    void aFirstLaunchOpensTheConsentAndTheToggleWaitsForIt()
    {
        Tray tray(QStringLiteral("en"), true, false);
        QTRY_VERIFY_WITH_TIMEOUT(tray.panel()->isOpen(), 15000);
        QTRY_VERIFY(tray.item("consentAccept"));
        QVERIFY(!tray.menuBar.termsAccepted());
        QStringList texts = openedMenuTexts(tray.menuBar.menu());
        QCOMPARE(texts.mid(1, 2), (QStringList{QStringLiteral("Protect"), QStringLiteral("Close Halyard")}));
        QVERIFY(!tray.menuBar.menu()->actions()[2]->isEnabled());

        auto *settings = tray.engine.bootstrap()->scope()->read<SettingsProvider>();
        settings->requestAcceptTerms();
        QTRY_VERIFY(tray.menuBar.termsAccepted());
        tray.menuBar.closePanel();
        texts = openedMenuTexts(tray.menuBar.menu());
        QCOMPARE(texts.mid(1, 2), (QStringList{QStringLiteral("Protect"), QStringLiteral("Open Halyard")}));
        QVERIFY(tray.menuBar.menu()->actions()[2]->isEnabled());
    }

    void aLaunchPastTheConsentOpensNothing()
    {
        Tray tray;
        QVERIFY(tray.panel()->isPrepared() || QSignalSpy(tray.panel(), &PanelWindow::prepared).wait(30000));
        QVERIFY(!tray.panel()->isOpen());
        QVERIFY(tray.menuBar.termsAccepted());
    }

    void theTraySpeaksTheTablesLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("menuOff"); // title, toggle, open, quit
        QTest::addColumn<QString>("toggleOn");
        QTest::newRow("English") << "en" << QStringList{"Not protected", "Protect", "Open Halyard", "Quit Halyard"}
                                 << "Disconnect";
        QTest::newRow("German") << "de"
                                << QStringList{"Nicht geschützt", "Schützen", "Halyard öffnen", "Halyard beenden"}
                                << "Trennen";
        QTest::newRow("Arabic") << "ar" << QStringList{"غير محمي", "تفعيل الحماية", "فتح Halyard", "إنهاء Halyard"}
                                << "قطع الاتصال";
    }
    void theTraySpeaksTheTablesLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, menuOff);
        QFETCH(QString, toggleOn);
        // Started in English; the language changes while it runs, as the
        // settings screen changes it.
        Tray tray;
        QTRY_VERIFY_WITH_TIMEOUT(tray.item("statusText"), 15000);
        QTRY_COMPARE(tray.menuBar.trayIcon()->toolTip(), QStringLiteral("Halyard \u2014 Not protected"));
        test::await(tray.engine.localizer()->setLanguage(language));

        QCOMPARE(openedMenuTexts(tray.menuBar.menu()), menuOff);
        // The quit item's key in the platform's words for the language.
        const QKeySequence quitKey = tray.menuBar.menu()->actions().last()->shortcut();
        QCOMPARE(quitKey.toString(QKeySequence::NativeText),
                 language == QLatin1String("de") ? QStringLiteral("Strg+Q") : QStringLiteral("Ctrl+Q"));
        // The tool tip follows at once, in the words the panel shows.
        const QString panelWords = tray.item("statusText")->property("text").toString();
        QCOMPARE(panelWords, menuOff[0]);
        QCOMPARE(tray.menuBar.trayIcon()->toolTip(), QStringLiteral("Halyard \u2014 ") + panelWords);

        MethodChannel app(tray.engine.appMessenger(), QStringLiteral("halyard/menubar"));
        CodecMap on{{CodecValue("state"), CodecValue("on")}, {CodecValue("label"), CodecValue("On")}};
        QVERIFY(test::await(app.invokeMethod(QStringLiteral("setState"), on)).isSuccess());
        QCOMPARE(openedMenuTexts(tray.menuBar.menu()).value(1), toggleOn);
    }

    void thePanelIsPreparedUnseenBeforeTheFirstClick()
    {
        Tray tray;
        PanelWindow *panel = tray.panel();
        // What the panel looked like whenever it was mapped while being prepared.
        QList<QRect> shownAt;
        QList<Qt::WindowFlags> shownWith;
        connect(panel, &QWindow::visibleChanged, this, [&](bool visible) {
            if (visible && panel->isPreparing()) {
                shownAt << panel->geometry();
                shownWith << panel->flags();
            }
        });
        QSignalSpy frames(panel, &QQuickWindow::frameSwapped);
        QSignalSpy activated(panel, &QWindow::activeChanged);
        QSignalSpy prepared(panel, &PanelWindow::prepared);
        QVERIFY(prepared.wait(30000));

        // Drawn once, off every screen, unable to take focus or clicks, and
        // hidden again as the tray panel it was.
        QCOMPARE(shownAt.size(), 1);
        QVERIFY(frames.count() >= 1);
        for (QScreen *screen : QGuiApplication::screens())
            QVERIFY(!shownAt[0].intersects(screen->geometry()));
        for (Qt::WindowType flag :
             {Qt::X11BypassWindowManagerHint, Qt::WindowDoesNotAcceptFocus, Qt::WindowTransparentForInput})
            QVERIFY(shownWith[0].testFlag(flag));
        QCOMPARE(activated.count(), 0);
        QVERIFY(!panel->isVisible());
        QCOMPARE(panel->flags(), Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);

        // The first click opens it where it always opens, and it paints.
        frames.clear();
        tray.click();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        QCOMPARE(panel->position(), tray.placeUnderTheTray());
        QVERIFY(frames.wait(10000));
    }

    void aClickWhileThePanelIsPreparedOpensIt()
    {
        Tray tray;
        PanelWindow *panel = tray.panel();
        QTRY_VERIFY_WITH_TIMEOUT(panel->isPreparing(), 30000);
        tray.click();
        QVERIFY(panel->isOpen());
        QVERIFY(!panel->isPreparing());
        QCOMPARE(panel->flags(), Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        QCOMPARE(panel->position(), tray.placeUnderTheTray());
        // The preparation's own first frame does not hide the opened panel.
        QSignalSpy frames(panel, &QQuickWindow::frameSwapped);
        QVERIFY(frames.wait(10000));
        QTest::qWait(200);
        QVERIFY(panel->isOpen());
        tray.click();
        QVERIFY(!panel->isVisible());
    }

    void aSecondLaunchOpensThePanelOrBringsItForward()
    {
        Tray tray;
        PanelWindow *panel = tray.panel();
        // A later launch finds this one started: the tray item in place.
        QVERIFY(QSignalSpy(panel, &PanelWindow::prepared).wait(30000));
        tray.menuBar.openPanel();
        QVERIFY(QTest::qWaitForWindowExposed(panel));
        QCOMPARE(panel->position(), tray.placeUnderTheTray());
        // Asked again while open, it stays open rather than toggling shut.
        tray.menuBar.openPanel();
        QTest::qWait(100);
        QVERIFY(panel->isOpen());
    }

    // A later launch's --protect, --disconnect and --status, carried out as a
    // click would be: a toggle only when the state is not the one asked for,
    // and the answer is where the state comes to rest. The app side plays a
    // start or stop through the states it would publish.
    void aHandedOverCommandTogglesOnlyWhenNeededAndAnswersTheSettledState_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("command");        // LaunchCommand
        QTest::addColumn<QStringList>("replay"); // what the app publishes after a toggle
        QTest::addColumn<int>("toggles");
        QTest::addColumn<QString>("answer");
        const int protect = int(LaunchCommand::protect);
        const int disconnect = int(LaunchCommand::disconnect);
        QTest::newRow("protect from off") << "off" << protect << QStringList{"starting", "on"} << 1 << "on";
        QTest::newRow("protect when on") << "on" << protect << QStringList{} << 0 << "on";
        QTest::newRow("protect after an error tries again")
            << "error" << protect << QStringList{"starting", "on"} << 1 << "on";
        QTest::newRow("prompt dismissed") << "off" << protect << QStringList{"starting", "off"} << 1 << "off";
        QTest::newRow("the old state again, then the start")
            << "off" << protect << QStringList{"off", "starting", "error"} << 1 << "error";
        QTest::newRow("nothing happens") << "off" << protect << QStringList{} << 1 << "off";
        QTest::newRow("disconnect from on") << "on" << disconnect << QStringList{"stopping", "off"} << 1 << "off";
        QTest::newRow("disconnect in an error") << "error" << disconnect << QStringList{} << 0 << "error";
        QTest::newRow("status") << "on" << int(LaunchCommand::status) << QStringList{} << 0 << "on";
    }
    void aHandedOverCommandTogglesOnlyWhenNeededAndAnswersTheSettledState()
    {
        QFETCH(QString, before);
        QFETCH(int, command);
        QFETCH(QStringList, replay);
        QFETCH(int, toggles);
        QFETCH(QString, answer);
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        MenuBarController &menuBar = delegate.menuBar();
        MethodChannel app(delegate.engine()->appMessenger(), QStringLiteral("halyard/menubar"));
        QTRY_VERIFY(menuBar.stateKnown()); // the app's own first word
        const auto publish = [&app](const QString &state) {
            return test::await(
                       app.invokeMethod(QStringLiteral("setState"), CodecMap{{CodecValue("state"), CodecValue(state)}}))
                .isSuccess();
        };
        QVERIFY(publish(before));
        int toggled = 0;
        app.setMethodCallHandler([&](const MethodCall &call, MethodResult result) {
            if (call.method == QLatin1String("toggle")) {
                ++toggled;
                int step = 0;
                for (const QString &state : replay)
                    QTimer::singleShot(20 * ++step, &menuBar, [&publish, state] { QVERIFY(publish(state)); });
            }
            result.success();
        });

        QStringList answers;
        LaunchCommandRun::start(
            menuBar, LaunchCommand(command), [&answers](const QString &state) { answers << state; },
            LaunchCommandLimits{std::chrono::milliseconds(300), std::chrono::milliseconds(5000)});
        QTRY_COMPARE(answers.size(), 1);
        QCOMPARE(answers.first(), answer);
        QCOMPARE(toggled, toggles);
        QTest::qWait(200); // answered once, whatever comes after
        QCOMPARE(answers.size(), 1);
    }

    // Two commands at once share the one toggle: a second would switch
    // protection straight back off.
    void twoCommandsAtOnceToggleOnce()
    {
        AppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        MenuBarController &menuBar = delegate.menuBar();
        MethodChannel app(delegate.engine()->appMessenger(), QStringLiteral("halyard/menubar"));
        QTRY_VERIFY(menuBar.stateKnown());
        const auto publish = [&app](const QString &state) {
            return test::await(
                       app.invokeMethod(QStringLiteral("setState"), CodecMap{{CodecValue("state"), CodecValue(state)}}))
                .isSuccess();
        };
        QVERIFY(publish(QStringLiteral("off")));
        int toggled = 0;
        app.setMethodCallHandler([&](const MethodCall &call, MethodResult result) {
            if (call.method == QLatin1String("toggle") && ++toggled == 1) {
                QTimer::singleShot(50, &menuBar, [&publish] { QVERIFY(publish(QStringLiteral("starting"))); });
                QTimer::singleShot(100, &menuBar, [&publish] { QVERIFY(publish(QStringLiteral("on"))); });
            }
            result.success();
        });
        QStringList answers;
        const LaunchCommandLimits limits{std::chrono::milliseconds(1000), std::chrono::milliseconds(5000)};
        for (int i = 0; i < 2; ++i)
            LaunchCommandRun::start(
                menuBar, LaunchCommand::protect, [&answers](const QString &state) { answers << state; }, limits);
        QTRY_COMPARE(answers, (QStringList{QStringLiteral("on"), QStringLiteral("on")}));
        QCOMPARE(toggled, 1);
    }

    // An app that has not said where it stands (still starting, or the terms
    // not accepted) is not waited for as long as a prompt.
    void aCommandBeforeTheAppSpeaksAnswersUnknown()
    {
        MenuBarController menuBar;
        QStringList answers;
        LaunchCommandRun::start(
            menuBar, LaunchCommand::status, [&answers](const QString &state) { answers << state; },
            LaunchCommandLimits{std::chrono::milliseconds(200), std::chrono::milliseconds(60000)});
        QTRY_COMPARE_WITH_TIMEOUT(answers, QStringList{QStringLiteral("unknown")}, 2000);
    }

    // Runs the application's event loop, so it comes last.
    void withoutATrayThePanelIsAnOrdinaryWindowAndClosingItQuits()
    {
        Tray tray(QStringLiteral("en"), /*trayAvailable=*/false);
        MenuBarController &menuBar = tray.menuBar;
        QVERIFY(!menuBar.trayIcon());
        QVERIFY(QTest::qWaitForWindowExposed(menuBar.panel()));
        QVERIFY(!menuBar.panel()->isTrayPanel());
        QVERIFY(!menuBar.panel()->flags().testFlag(Qt::Tool));
        QCOMPARE(menuBar.panel()->size(), QSize(272, 428));

        // Nothing else would show that Halyard still runs: closing the window
        // ends it. The loop ends with 1 if closing leaves it running.
        QSignalSpy quitting(qApp, &QCoreApplication::aboutToQuit);
        QTimer::singleShot(0, menuBar.panel(), [&menuBar] { menuBar.panel()->close(); });
        QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(1); });
        QCOMPARE(QCoreApplication::exec(), 0);
        QCOMPARE(quitting.count(), 1);
    }
};

QTEST_MAIN(TestTrayHost)
#include "test_tray_host.moc"
