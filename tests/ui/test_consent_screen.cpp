// The consent gate as a first launch shows it, in the real renderer: the only
// page until the terms are accepted, the box that enables accepting, the
// decline dialog, the legal documents opened through the desktop, all driven
// by mouse, keyboard and the accessibility interfaces. Pictures go to
// <build>/screenshots for review.

#include "main.h"

#include "accessible_tree.h"
#include "providers/settings_provider.h"
#include "root_view.h"
#include "screenshot.h"
#include "services/legal_links.h"
#include "support/await.h"
#include "text_layout.h"
#include "ui/ui_engine.h"

#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QtTest>

using namespace halyard;

namespace {

// The desktop adapter, noting what it is asked instead of opening a browser
// or ending the test.
class RecordingDesktop : public DesktopServices {
public:
    QList<QUrl> opened;
    bool opens = true;
    int closeRequests = 0;
    bool openUrl(const QUrl &url) override
    {
        opened << url;
        return opens;
    }
    void requestClose() override { ++closeRequests; }
};

struct FirstLaunch {
    QTemporaryDir dir;
    std::shared_ptr<RecordingDesktop> desktop = std::make_shared<RecordingDesktop>();
    std::shared_ptr<SettingsPreferenceStore> prefs;
    UiEngine engine{QStringLiteral("halyard")};
    std::unique_ptr<QQuickView> view;

    QColor backdrop;

    explicit FirstLaunch(const QString &language = QStringLiteral("en"), const QString &theme = QStringLiteral("dark"))
        : backdrop(QColor::fromRgba(theme == QLatin1String("light") ? 0xFFF2F2F7 : 0xFF0B0D12))
    {
        halyard::test::activateAccessibility();
        prefs = std::make_shared<SettingsPreferenceStore>(dir.filePath(QStringLiteral("prefs.conf")));
        prefs->setString(QStringLiteral("locale"), language);
        prefs->setString(QStringLiteral("theme_mode"), theme);
        engine.registerPreferenceStore(prefs);
        engine.registerDesktopServices(desktop);
        engine.run(halyard::halyardMain);
        view = halyard::test::showRootView(engine);
    }
    ~FirstLaunch() { view.reset(); }

    bool ready()
    {
        // Up, with the theme faded in from the look the view started with.
        return QTest::qWaitForWindowExposed(view.get()) &&
               QTest::qWaitFor([this] { return item("consentAccept") != nullptr; }, 10000) &&
               halyard::test::waitForBackdrop(view.get(), backdrop);
    }
    QQuickItem *item(const QString &name) const { return view->rootObject()->findChild<QQuickItem *>(name); }
    QQuickItem *stack() const { return item(QStringLiteral("routeStack")); }
    void click(const QString &name)
    {
        QQuickItem *it = item(name);
        QVERIFY2(it, qPrintable(name));
        // What the screen scrolls into view for focus, a user scrolls to.
        if (it->activeFocusOnTab()) {
            it->forceActiveFocus(Qt::TabFocusReason);
            QTest::qWait(20);
        }
        QTest::mouseClick(view.get(), Qt::LeftButton, {},
                          it->mapToScene(QPointF(it->width() / 2, it->height() / 2)).toPoint());
    }
    bool agreed() const { return item(QStringLiteral("consentCheckbox"))->property("checked").toBool(); }
    bool canAccept() const { return item(QStringLiteral("consentAccept"))->isEnabled(); }
    QImage shot(const QString &name) { return halyard::test::saveScreenshot(view.get(), name); }
};

} // namespace

class TestConsentScreen : public QObject {
    Q_OBJECT

private slots:
    void theFirstLaunchShowsOnlyTheConsentAndAcceptingReplacesItByTheShell()
    {
        FirstLaunch app;
        QVERIFY(app.ready());
        QCOMPARE(app.stack()->property("depth").toInt(), 1);
        QCOMPARE(app.stack()->property("currentRoute").toString(), QStringLiteral("/consent"));
        QVERIFY(!app.item(QStringLiteral("panelHome")));
        QVERIFY(!app.canAccept());
        app.shot(QStringLiteral("consent_dark"));

        // The box enables accepting, every time it is ticked; its label ticks it too.
        app.click(QStringLiteral("consentCheckbox"));
        QVERIFY(app.agreed() && app.canAccept());
        app.click(QStringLiteral("consentCheckbox"));
        QVERIFY(!app.agreed() && !app.canAccept());
        app.click(QStringLiteral("consentAccept")); // disabled: nothing happens
        QCOMPARE(app.stack()->property("currentRoute").toString(), QStringLiteral("/consent"));
        app.click(QStringLiteral("consentCheckbox"));
        QVERIFY(app.canAccept());
        app.shot(QStringLiteral("consent_agreed"));

        app.click(QStringLiteral("consentAccept"));
        QTRY_COMPARE(app.stack()->property("currentRoute").toString(), QStringLiteral("/"));
        QCOMPARE(app.stack()->property("depth").toInt(), 1);
        QTRY_VERIFY(app.item(QStringLiteral("panelHome")));
        auto *settings = app.engine.bootstrap()->scope()->read<SettingsProvider>();
        QVERIFY(settings->termsAccepted());
        QTRY_COMPARE(app.prefs->getString(QStringLiteral("accepted_terms_version")).value_or(QString()),
                     QString::fromLatin1(SettingsProvider::kTermsVersion));
        QCOMPARE(app.desktop->closeRequests, 0);
    }

    void decliningAsksAndOnlyQuitQuits()
    {
        FirstLaunch app;
        QVERIFY(app.ready());
        app.click(QStringLiteral("consentCheckbox"));
        QQuickItem *dialog = app.view->rootObject()->findChild<QQuickItem *>(QStringLiteral("dialogReject"));
        QVERIFY(!dialog || !dialog->isVisible());

        app.click(QStringLiteral("consentDecline"));
        QTRY_VERIFY(app.item(QStringLiteral("dialogReject")) && app.item(QStringLiteral("dialogReject"))->isVisible());
        app.shot(QStringLiteral("consent_decline_dialog"));
        app.click(QStringLiteral("dialogReject"));
        QTRY_VERIFY(!app.item(QStringLiteral("dialogReject"))->isVisible());
        QVERIFY(app.agreed()); // back on the screen with the box as it was
        QCOMPARE(app.desktop->closeRequests, 0);

        // Escape dismisses the dialog without an answer: nothing happens.
        app.click(QStringLiteral("consentDecline"));
        QTRY_VERIFY(app.item(QStringLiteral("dialogReject"))->isVisible());
        QTest::keyClick(app.view.get(), Qt::Key_Escape);
        QTRY_VERIFY(!app.item(QStringLiteral("dialogReject"))->isVisible());
        QCOMPARE(app.desktop->closeRequests, 0);
        QCOMPARE(app.stack()->property("currentRoute").toString(), QStringLiteral("/consent"));

        app.click(QStringLiteral("consentDecline"));
        QTRY_VERIFY(app.item(QStringLiteral("dialogAccept"))->isVisible());
        app.click(QStringLiteral("dialogAccept"));
        QTRY_COMPARE(app.desktop->closeRequests, 1);
        // Nothing was stored: the gate returns at the next launch.
        QVERIFY(!app.prefs->getString(QStringLiteral("accepted_terms_version")).has_value());
    }

    // With no real origin configured the documents open from the copies that
    // ship with the app, in the UI language's version. Where no browser opens
    // them, they are read inside the panel from the same copy, and Escape
    // comes back to the gate with the row still focused.
    void theDocumentsOpenInTheBrowserOrInThePanel_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("privacy");
        QTest::addColumn<QString>("terms");
        QTest::addColumn<QString>("termsHeading");
        QTest::newRow("english") << "en"
                                 << "en/privacy/index.html"
                                 << "en/terms/index.html"
                                 << "Terms of use";
        QTest::newRow("german") << "de"
                                << "en/privacy/index.html"
                                << "en/terms/index.html"
                                << "Terms of use";
        QTest::newRow("turkish") << "tr"
                                 << "gizlilik/index.html"
                                 << "kosullar/index.html"
                                 << "Kullan";
    }
    void theDocumentsOpenInTheBrowserOrInThePanel()
    {
        QFETCH(QString, language);
        QFETCH(QString, privacy);
        QFETCH(QString, terms);
        QFETCH(QString, termsHeading);
        FirstLaunch app(language);
        QVERIFY(app.ready());
        QVERIFY(!LegalLinks::hasRealOrigin());

        app.click(QStringLiteral("privacyRow"));
        app.click(QStringLiteral("termsRow"));
        QCOMPARE(app.desktop->opened.size(), 2);
        for (const auto &[url, path] : {std::pair{app.desktop->opened[0], privacy}, {app.desktop->opened[1], terms}}) {
            QVERIFY2(url.isLocalFile() && url.toLocalFile().endsWith(QStringLiteral("/legal/") + path),
                     qPrintable(url.toString()));
            QVERIFY(QFile::exists(url.toLocalFile()));
        }
        QVERIFY(!app.agreed()); // opening a document does not tick the box

        app.desktop->opens = false;
        QQuickWindow *window = app.view.get();
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        app.item(QStringLiteral("termsRow"))->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(app.stack()->property("currentRoute").toString(), QStringLiteral("/document"));
        QTRY_VERIFY(app.item(QStringLiteral("documentText")) && !app.stack()->property("busy").toBool());
        const QString text = app.item(QStringLiteral("documentText"))->property("text").toString();
        QVERIFY2(text.contains(termsHeading), qPrintable(text.left(200)));
        QVERIFY(!text.contains(QStringLiteral("<a "))); // no links that lead nowhere
        QVERIFY(!app.item(QStringLiteral("consentSnackBar"))->property("showing").toBool());
        app.shot(QStringLiteral("consent_document_") + language);
        // A page of its own: the keys scroll it, Escape goes back.
        QQuickItem *body = app.item(QStringLiteral("screenBody"));
        QTest::keyClick(window, Qt::Key_End);
        QTRY_VERIFY(body->property("atYEnd").toBool());
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_COMPARE(app.stack()->property("currentRoute").toString(), QStringLiteral("/consent"));
        QTRY_COMPARE(halyard::test::activeFocusName(window), QStringLiteral("termsRow"));
        QCOMPARE(app.item(QStringLiteral("consentSnackBar"))->property("duration").toInt(), 4000);
    }

    // A screen-reader user and a keyboard user get through the gate alone.
    void theGateWorksByKeyboardAndScreenReader()
    {
        FirstLaunch app;
        QVERIFY(app.ready());
        QQuickWindow *window = app.view.get();
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        const auto focused = [window] { return halyard::test::activeFocusName(window); };

        // The screen opens on its first control: the text when it runs on
        // below the fold (a stop that scrolls by keys), else the first document.
        QQuickItem *scroll = app.item(QStringLiteral("consentScroll"));
        if (scroll->property("overflows").toBool()) {
            QTRY_COMPARE(focused(), QStringLiteral("consentScroll"));
            QTest::keyClick(window, Qt::Key_End);
            QVERIFY(scroll->property("atYEnd").toBool());
            QTest::keyClick(window, Qt::Key_Home);
            QVERIFY(scroll->property("atYBeginning").toBool());
            QTest::keyClick(window, Qt::Key_Tab);
        }
        // Reading order: the documents, the box, accept, decline.
        QTRY_COMPARE(focused(), QStringLiteral("privacyRow"));
        QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(focused(), QStringLiteral("termsRow"));
        QTest::keyClick(window, Qt::Key_Return);
        QCOMPARE(app.desktop->opened.size(), 1);
        QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(focused(), QStringLiteral("consentCheckbox"));
        QTest::keyClick(window, Qt::Key_Space);
        QVERIFY(app.agreed());
        QTest::keyClick(window, Qt::Key_Return); // Return ticks and unticks as Space does
        QVERIFY(!app.agreed());
        // Unticked, accepting is said to be unavailable (Qt 6.4 reports no
        // disabled state for Qt Quick items); ticked, it is not.
        const QString acceptName = app.engine.localizer()->text(QStringLiteral("consentAccept"));
        const auto accept = [&] { return halyard::test::findAccessible(window, QAccessible::Button, acceptName); };
        const QString unavailable = app.engine.localizer()->text(QStringLiteral("unavailable"));
        QVERIFY(accept());
        QCOMPARE(accept()->text(QAccessible::Description), unavailable);
        QTest::keyClick(window, Qt::Key_Space);
        QCOMPARE(accept()->text(QAccessible::Description), QString());
        app.shot(QStringLiteral("consent_keyboard_focus"));
        QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(focused(), QStringLiteral("consentAccept"));
        QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(focused(), QStringLiteral("consentDecline"));

        // The decline dialog by keyboard: focus starts on staying, with its
        // ring; the body is read; Enter stays and the focus comes back to
        // Decline; so does Escape.
        for (const Qt::Key close : {Qt::Key_Return, Qt::Key_Escape}) {
            QTest::keyClick(window, Qt::Key_Return);
            QTRY_VERIFY(app.item(QStringLiteral("dialogReject")) &&
                        app.item(QStringLiteral("dialogReject"))->isVisible());
            QTRY_COMPARE(focused(), QStringLiteral("dialogReject"));
            const QQuickItem *ring =
                app.item(QStringLiteral("dialogReject"))->findChild<QQuickItem *>(QStringLiteral("focusRing"));
            QVERIFY(ring && ring->isVisible());
            QVERIFY(halyard::test::findAccessible(window, QAccessible::StaticText,
                                                  app.engine.localizer()->text(QStringLiteral("consentDeclineBody"))));
            if (close == Qt::Key_Return)
                app.shot(QStringLiteral("consent_decline_dialog_keyboard"));
            QTest::keyClick(window, close);
            QTRY_VERIFY(!app.item(QStringLiteral("dialogReject"))->isVisible());
            QTRY_COMPARE(focused(), QStringLiteral("consentDecline"));
        }
        QCOMPARE(app.desktop->closeRequests, 0);
        QVERIFY(app.agreed());

        const QString boxName = app.engine.localizer()->text(QStringLiteral("consentCheckbox"));
        QAccessibleInterface *box = halyard::test::findAccessible(window, QAccessible::CheckBox, boxName);
        QVERIFY(box);
        QVERIFY(box->state().checked);
        QVERIFY(halyard::test::pressAccessible(box));
        QVERIFY(!app.agreed());
        // Unticked, accepting does what a click does: nothing.
        QVERIFY(halyard::test::pressAccessible(halyard::test::findAccessible(
            window, QAccessible::Button, app.engine.localizer()->text(QStringLiteral("consentAccept")))));
        QTest::qWait(50);
        QCOMPARE(app.stack()->property("currentRoute").toString(), QStringLiteral("/consent"));
        QVERIFY(halyard::test::pressAccessible(box));
        QVERIFY(app.agreed());
        QVERIFY(halyard::test::pressAccessible(halyard::test::findAccessible(
            window, QAccessible::Button, app.engine.localizer()->text(QStringLiteral("consentAccept")))));
        QTRY_COMPARE(app.stack()->property("currentRoute").toString(), QStringLiteral("/"));
    }

    // Accepting by Enter leaves the keyboard in the home panel, not nowhere.
    void acceptingByEnterKeepsTheFocus()
    {
        FirstLaunch app;
        QVERIFY(app.ready());
        QQuickWindow *window = app.view.get();
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        app.click(QStringLiteral("consentCheckbox"));
        app.item(QStringLiteral("consentAccept"))->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_VERIFY(app.item(QStringLiteral("panelHome")));
        QQuickItem *home = app.item(QStringLiteral("panelHome"));
        QTRY_VERIFY(window->activeFocusItem() &&
                    (window->activeFocusItem() == home || home->isAncestorOf(window->activeFocusItem())));
        // And the next Tab reaches a control of the panel.
        QTest::keyClick(window, Qt::Key_Tab);
        QVERIFY(window->activeFocusItem() && home->isAncestorOf(window->activeFocusItem()));
        QVERIFY(window->activeFocusItem()->activeFocusOnTab());
    }

    // The whole gate in every look at the panel's size: no word cut short,
    // both documents, the box and both buttons inside the window, and a text
    // that runs on shows a scroll bar.
    void theGateIsWholeInEveryLook_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("theme");
        QTest::newRow("dark") << "en"
                              << "dark";
        QTest::newRow("light") << "en"
                               << "light";
        QTest::newRow("arabic") << "ar"
                                << "dark";
        QTest::newRow("german") << "de"
                                << "dark";
    }
    void theGateIsWholeInEveryLook()
    {
        QFETCH(QString, language);
        QFETCH(QString, theme);
        FirstLaunch app(language, theme);
        QVERIFY(app.ready());
        QVERIFY(halyard::test::waitForBehaviours(app.view.get()));
        QCOMPARE(halyard::test::cutTexts(app.view.get()), QStringList());
        const QRectF window(0, 0, app.view->width(), app.view->height());
        for (const char *name : {"privacyRow", "termsRow", "consentCheckbox", "consentAccept", "consentDecline"}) {
            QQuickItem *it = app.item(QLatin1String(name));
            QVERIFY2(it && window.contains(it->mapRectToScene(QRectF(0, 0, it->width(), it->height()))), name);
        }
        QQuickItem *scroll = app.item(QStringLiteral("consentScroll"));
        if (scroll->property("overflows").toBool())
            QVERIFY(app.item(QStringLiteral("consentScrollBar"))->isVisible());
        app.shot(QStringLiteral("consent_whole_") + QTest::currentDataTag());
    }

    void screenshotsInTheLightThemeAndInArabic()
    {
        {
            FirstLaunch app(QStringLiteral("en"), QStringLiteral("light"));
            QVERIFY(app.ready());
            app.shot(QStringLiteral("consent_light"));
        }
        FirstLaunch app(QStringLiteral("ar"));
        QVERIFY(app.ready());
        QVERIFY(app.view->rootObject()->property("mirrored").toBool());
        // Right to left: the box sits at the right, its label to its left.
        QQuickItem *box = app.item(QStringLiteral("consentCheckbox"));
        QQuickItem *indicator = box->findChild<QQuickItem *>(QStringLiteral("checkIndicator"));
        QVERIFY(indicator->mapToScene(QPointF(0, 0)).x() > app.view->width() / 2);
        app.shot(QStringLiteral("consent_ar"));
        app.click(QStringLiteral("consentDecline"));
        QTRY_VERIFY(app.item(QStringLiteral("dialogReject"))->isVisible());
        app.shot(QStringLiteral("consent_decline_dialog_ar"));
    }
};

QTEST_MAIN(TestConsentScreen)
#include "test_consent_screen.moc"
