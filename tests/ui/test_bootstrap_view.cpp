/*
 * Boots the whole app against a throwaway preference file and a replaceable profile load, then
 * checks what the root view shows while booting, after success and after failure. Each test builds
 * its own App, whose constructor stores preferences, installs the load, runs the app and shows the
 * view, in that order. The tests then follow the bootstrap status and look up QML items by object
 * name, retrying where the interface changes asynchronously. Grabbed frames are checked where
 * colour or size matters, and some are saved as pictures.
 */
#include "main.h"
#include "providers/settings_provider.h"
#include "root_view.h"
#include "screenshot.h"
#include "support/await.h"
#include "ui/ui_engine.h"

#include <QCoroTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QtTest>

using namespace halyard;
using namespace std::chrono_literals;

namespace {

QQuickItem *findByName(QQuickItem *root, const QString &name)
{
    // Searches all descendants by objectName and gives null when there is none, so the tests can
    // also use it to prove that an item does not exist.
    return root->findChild<QQuickItem *>(name);
}

bool visibleInTree(QQuickItem *item)
{
    // Accepts null, so a missing item counts as not visible. isVisible() already takes hidden
    // ancestors into account.
    return item && item->isVisible() && item->window();
}

// The whole app library as the host starts it, with the start-up loads slowed
// or failing so each bootstrap state can be seen.
struct App {
    // Members are destroyed in reverse order: the directory holding the preference file must
    // outlive the engine, and the engine must outlive the view, which uses its QML engine.
    QTemporaryDir dir;
    UiEngine engine{QStringLiteral("halyard")};
    std::unique_ptr<QQuickView> view;

    explicit App(BootEnvironment::Load profiles, const QString &savedLocale = {}, const QString &themeMode = {},
                 bool termsAccepted = false)
    {
        // Preferences are written before the engine gets the store, so they look like the
        // leftovers of an earlier run. An empty argument leaves its key unset, as on a first
        // launch.
        auto prefs = std::make_shared<SettingsPreferenceStore>(dir.filePath(QStringLiteral("prefs.conf")));
        if (termsAccepted)
            prefs->setString(QStringLiteral("accepted_terms_version"),
                             QString::fromLatin1(SettingsProvider::kTermsVersion));
        if (!savedLocale.isEmpty())
            prefs->setString(QStringLiteral("locale"), savedLocale);
        if (!themeMode.isEmpty())
            prefs->setString(QStringLiteral("theme_mode"), themeMode);
        engine.registerPreferenceStore(prefs);
        BootEnvironment env;
        env.loadProfiles = std::move(profiles);
        // Installed before run() and before the view loads, so that the first boot already uses
        // the test's load.
        engine.setBootEnvironment(env);
        engine.run(halyard::halyardMain);
        view = halyard::test::showRootView(engine);
    }
    ~App() { view.reset(); }
};

BootEnvironment::Load slowLoad(std::chrono::milliseconds delay, bool fail = false)
{
    // The captures live in the closure, not in the coroutine frame, and `fail` is read after the
    // sleep. The stored function must therefore outlive the task it returned.
    return [delay, fail](AppServices &) -> QCoro::Task<void> {
        co_await QCoro::sleepFor(delay);
        if (fail)
            throw std::runtime_error("profile catalogue is damaged");
    };
}

} // namespace

class TestBootstrapView : public QObject {
    Q_OBJECT

private slots:
    void splashWhileBootingThenTheFirstPage()
    {
        App app(slowLoad(1500ms));
        // This Ready means that the QML has loaded; the app itself is still booting for another
        // 1.5 s, long enough to observe the spinner.
        QVERIFY(app.view->status() == QQuickView::Ready);
        QVERIFY(QTest::qWaitForWindowExposed(app.view.get()));

        QQuickItem *root = app.view->rootObject();
        QTRY_VERIFY(visibleInTree(findByName(root, QStringLiteral("splashSpinner"))));
        QVERIFY(!visibleInTree(findByName(root, QStringLiteral("splashError"))));
        QCOMPARE(app.engine.bootstrap()->status(), BootstrapController::Booting);
        test::saveScreenshot(app.view.get(), QStringLiteral("splash_booting"));

        QTRY_COMPARE_WITH_TIMEOUT(app.engine.bootstrap()->status(), BootstrapController::Ready, 10000);
        // The spinner has to leave the object tree, not merely be hidden.
        QTRY_VERIFY(!findByName(root, QStringLiteral("splashSpinner")));
        auto *stack = root->findChild<QQuickItem *>(QStringLiteral("routeStack"));
        QVERIFY(stack);
        // A first launch: the consent is the only page, nothing beneath it.
        QTRY_COMPARE(stack->property("depth").toInt(), 1);
        QCOMPARE(stack->property("currentRoute").toString(), QStringLiteral("/consent"));
        QVERIFY(!findByName(root, QStringLiteral("panelHome")));
        const QImage shot = test::saveScreenshot(app.view.get(), QStringLiteral("first_page"));
        // A grab is measured in device pixels: at a ratio of 2 the picture is 544 by 856.
        QCOMPARE(shot.size(), QSize(272, 428) * app.view->devicePixelRatio());
    }

    // Terms accepted in an earlier run: the main shell, alone on the stack.
    void acceptedTermsStartAtTheShell()
    {
        App app(slowLoad(1ms), {}, {}, /*termsAccepted=*/true);
        QVERIFY(QTest::qWaitForWindowExposed(app.view.get()));
        QQuickItem *root = app.view->rootObject();
        QTRY_VERIFY(findByName(root, QStringLiteral("panelHome")));
        auto *stack = root->findChild<QQuickItem *>(QStringLiteral("routeStack"));
        QCOMPARE(stack->property("depth").toInt(), 1);
        QCOMPARE(stack->property("currentRoute").toString(), QStringLiteral("/"));
    }

    void aFailedBootLeavesTheErrorOnTheSplash()
    {
        App app(slowLoad(10ms, /*fail=*/true));
        QVERIFY(QTest::qWaitForWindowExposed(app.view.get()));
        QQuickItem *root = app.view->rootObject();
        QTRY_COMPARE(app.engine.bootstrap()->status(), BootstrapController::Failed);
        QTRY_VERIFY(visibleInTree(findByName(root, QStringLiteral("splashError"))));
        // The text of the exception thrown by the load reaches the user unchanged.
        QCOMPARE(findByName(root, QStringLiteral("splashError"))->property("text").toString(),
                 QStringLiteral("profile catalogue is damaged"));
        QVERIFY(!visibleInTree(findByName(root, QStringLiteral("splashSpinner"))));
        const QImage shot = test::saveScreenshot(app.view.get(), QStringLiteral("splash_failed"));

        // The error is drawn in its red somewhere on the splash.
        bool red = false;
        for (int y = 0; y < shot.height() && !red; ++y)
            for (int x = 0; x < shot.width() && !red; ++x) {
                const QColor c = shot.pixelColor(x, y);
                // Bounds rather than one exact shade, since smoothed glyph edges blend with the
                // backdrop: (230, 70, 60) counts, while white fails on green and blue.
                red = c.red() > 200 && c.green() < 120 && c.blue() < 140;
            }
        QVERIFY(red);
    }

    void arabicLaysTheUiOutRightToLeftAndALanguageChangeRetranslates()
    {
        App app(slowLoad(1ms), QStringLiteral("ar"), {}, /*termsAccepted=*/true);
        QVERIFY(QTest::qWaitForWindowExposed(app.view.get()));
        QQuickItem *root = app.view->rootObject();
        // Checked without a retry and before Ready is awaited: the stored language must already
        // apply when the view is first shown.
        QCOMPARE(app.engine.localizer()->language(), QStringLiteral("ar"));
        QVERIFY(root->property("mirrored").toBool());
        // Text fields, dialogs and Qt's own controls follow the application's
        // direction, not only our layouts.
        QCOMPARE(QGuiApplication::layoutDirection(), Qt::RightToLeft);
        QTRY_COMPARE(app.engine.bootstrap()->status(), BootstrapController::Ready);
        QTRY_VERIFY(root->findChild<QQuickItem *>(QStringLiteral("panelHome")));
        test::saveScreenshot(app.view.get(), QStringLiteral("first_page_ar"));

        app.engine.localizer()->changeLanguage(QStringLiteral("en"));
        QTRY_VERIFY(!root->property("mirrored").toBool());
        // The direction belongs to the application object that all tests in this process share, so
        // it has to follow the change back.
        QCOMPARE(QGuiApplication::layoutDirection(), Qt::LeftToRight);
        auto *label = root->findChild<QQuickItem *>(QStringLiteral("statusText"));
        QVERIFY(label);
        QTRY_COMPARE(label->property("text").toString(), QStringLiteral("Not protected"));
    }

    void theSplashIsAlwaysDarkAndTheAppFollowsTheStoredTheme()
    {
        App app(slowLoad(800ms), {}, QStringLiteral("light"));
        QVERIFY(QTest::qWaitForWindowExposed(app.view.get()));
        const QImage splash = app.view->grabWindow();
        // Black although "light" is stored; the 800 ms load keeps the splash up while the frame is
        // grabbed.
        QCOMPARE(splash.pixelColor(5, 5), QColor(Qt::black));

        QTRY_COMPARE_WITH_TIMEOUT(app.engine.bootstrap()->status(), BootstrapController::Ready, 10000);
        // At the end of the theme's animation.
        QTRY_COMPARE(app.view->grabWindow().pixelColor(5, 5), QColor::fromRgba(0xFFF2F2F7));
        test::saveScreenshot(app.view.get(), QStringLiteral("first_page_light"));

        // A change of the setting re-themes at once, without a restart.
        auto *settings = app.engine.bootstrap()->scope()->read<SettingsProvider>();
        // The setter returns a task, so it is awaited before the colour is checked.
        test::await(settings->setThemeMode(ThemeMode::dark));
        // Each retry grabs a fresh frame, which lets the theme's fade finish.
        QTRY_COMPARE(app.view->grabWindow().pixelColor(5, 5), QColor::fromRgba(0xFF0B0D12));
    }
};

QTEST_MAIN(TestBootstrapView)
#include "test_bootstrap_view.moc"
