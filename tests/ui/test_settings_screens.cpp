// The settings screen and what lies behind it, in the booted app: reached
// from the home panel by click, keyboard and a screen reader; each row
// reaching its screen or sheet; the language and theme sheets acting on the
// whole app at once; the domain rules screen on the real protection holder;
// and every screen pictured in both themes and in Arabic (<build>/screenshots).
// The screens' own behaviour is tested with stand-in values in tst_*.qml.

#include "booted_panel.h"
#include "route_stack.h"

#include "platform/localizer.h"
#include "providers/protection_provider.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickWindow>

using namespace halyard;
using namespace halyard::test;

namespace {

// Starts from the page on top of the route stack at the time of the call, so call it again after
// moving to another page. It returns null both when there is no page and when the page has no
// actionSheet, because an unset property converts to a null pointer.
QObject *sheetOf(Panel &panel)
{
    QObject *page = routeStack(panel)->property("currentItem").value<QObject *>();
    return page ? page->property("actionSheet").value<QObject *>() : nullptr;
}

// Searches depth first, an item before its children, so with a repeated name the first match in
// child order wins. A null item comes back as null, which lets callers pass in a lookup that may
// have failed.
QQuickItem *findInTree(QQuickItem *item, const QString &name)
{
    if (!item || item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = findInTree(child, name))
            return found;
    return nullptr;
}

// Delegates of repeaters are found by the item tree, not by their QObject owners.
QQuickItem *treeItem(Panel &panel, const QString &name)
{
    QQuickItem *found = findInTree(panel.view->contentItem(), name);
    if (!found)
        qWarning() << "no" << name << "in the window";
    return found;
}

// The sheet draws in the window's overlay, outside the page's items.
QQuickItem *windowItem(Panel &panel, const QString &name)
{
    // The sheet belongs to the current page, so this finds nothing once another page is on top.
    // The search starts at the sheet's own contentItem, which also keeps it from matching an item
    // of the same name on the page.
    QObject *sheet = sheetOf(panel);
    QQuickItem *found = sheet ? findInTree(sheet->property("contentItem").value<QQuickItem *>(), name) : nullptr;
    if (!found)
        qWarning() << "no" << name << "in the sheet";
    return found;
}

// A property of an item that may be missing: a missing one fails the test
// (its lookup warned which) instead of crashing it.
bool flag(QQuickItem *item, const char *property)
{
    // False means either a false property or a missing item, so use it only where true is
    // expected, as in QVERIFY(flag(...)).
    return item && item->property(property).toBool();
}

// The return type has to stay void, because QFAIL leaves the function with a plain return. QFAIL
// ends only this helper: the calling test carries on to its next line with the failure already
// recorded.
void clickItem(QQuickWindow *window, QQuickItem *item)
{
    if (!item) {
        QFAIL("nothing to click"); // the lookup said which item was missing
        return;
    }
    // Focus first: a row of a scrolling list brings itself into view.
    if (item->activeFocusOnTab())
        item->forceActiveFocus(Qt::TabFocusReason);
    // Worked out after the focus change, since that may have scrolled the row. Scene coordinates
    // are window coordinates here: an item 200 by 40 at (10, 100) is clicked at (110, 120).
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
}

// Goes from the home panel to the settings by keyboard. The callers activate the window or boot a
// fresh panel first, and they must be on the home panel, since the result is true only at a stack
// depth of two.
bool openSettings(Panel &panel)
{
    // Applies pending layout changes now instead of at the next frame, so that the row looked up
    // next is in place.
    QMetaObject::invokeMethod(panel.item(QStringLiteral("panelRows")), "forceLayout");
    panel.item(QStringLiteral("settingsRow"))->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(panel.view.get(), Qt::Key_Return);
    // The number passed to settled is the depth the stack should reach: 1 is the home panel, 2 the
    // settings, 3 a screen opened from them.
    return settled(panel, 2) && currentRoute(panel) == QLatin1String("/settings");
}

// The row in view, then clicked where it is drawn.
void pressRow(Panel &panel, const QString &name)
{
    // The row is looked up on every call, because pages are created and destroyed between presses
    // and an old pointer could dangle.
    QQuickItem *row = panel.item(name);
    QVERIFY2(row, qPrintable(name));
    QObject *page = routeStack(panel)->property("currentItem").value<QObject *>();
    // This works only on a page that exposes a scroller property with a reveal function, as the
    // settings and about screens are expected to do.
    QObject *scroller = page->property("scroller").value<QObject *>();
    // The argument is wrapped in a QVariant because that is how invokeMethod matches an untyped
    // parameter of a QML function.
    QMetaObject::invokeMethod(scroller, "reveal", Q_ARG(QVariant, QVariant::fromValue(row)));
    // Gives the scrolling time to take effect; clickItem reads the position of the row only after
    // this.
    QTest::qWait(50);
    clickItem(panel.view.get(), row);
}

// Reads a translation table from the resources built into the program: "de" gives
// :/assets/translations/de.json. A missing file and malformed JSON both yield an empty object, so
// callers must check for emptiness before they compare anything with it.
QJsonObject table(const QString &language)
{
    QFile file(QStringLiteral(":/assets/translations/%1.json").arg(language));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// The texts of every visible text item in the window, popups included.
void visibleTexts(QQuickItem *item, QStringList &out)
{
    // isVisible is false as well when a parent is hidden, so stopping here leaves out whole hidden
    // branches, such as a closed sheet.
    if (!item->isVisible())
        return;
    // Icons are text in the icon font, named by ligatures: not words.
    const bool icon = item->property("font").value<QFont>().family() == QLatin1String("Material Icons");
    // These are the C++ classes behind Text and TextEdit, and inherits also accepts types derived
    // from them. Single-line input fields have another class and are left out, so what a user
    // typed there is not collected.
    if (!icon && (item->inherits("QQuickText") || item->inherits("QQuickTextEdit"))) {
        // This is the string the item was given, complete even where the drawing cuts it short
        // with an ellipsis.
        const QString text = item->property("text").toString();
        if (!text.isEmpty())
            out << text;
    }
    for (QQuickItem *child : item->childItems())
        visibleTexts(child, out);
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and screensPictured once for each
// row of its _data function. Each run boots its own Panel, so a language or theme chosen in one
// does not become the starting point of the next.
class TestSettingsScreens : public QObject {
    Q_OBJECT

private slots:
    // Opens the settings three times from the same start. Each round must end back at depth 1, or
    // the next one would look for the row from the wrong page.
    void settingsOpensFromThePanelEveryWay()
    {
        Panel panel(QStringLiteral("dark"));
        QVERIFY(panel.ready());
        QQuickWindow *window = panel.view.get();
        window->requestActivate();
        // Key events and active focus need an active window, so nothing is pressed before the
        // window system has confirmed it.
        QVERIFY(QTest::qWaitForWindowActive(window));
        for (const QString &how : {QStringLiteral("click"), QStringLiteral("keyboard"), QStringLiteral("reader")}) {
            QMetaObject::invokeMethod(panel.item(QStringLiteral("panelRows")), "forceLayout");
            QQuickItem *row = panel.item(QStringLiteral("settingsRow"));
            if (how == QLatin1String("click")) {
                clickItem(window, row);
            } else if (how == QLatin1String("keyboard")) {
                row->forceActiveFocus(Qt::TabFocusReason);
                QTest::keyClick(window, Qt::Key_Return);
            } else {
                // Goes the way a screen reader does: the button is found by role and spoken name,
                // then pressed through its accessibility interface with no mouse or key event. The
                // name must match exactly, including the ellipsis character.
                QAccessibleInterface *node =
                    findAccessible(window, QAccessible::Button, QStringLiteral("Settings\u2026"));
                QVERIFY(node);
                QVERIFY(pressAccessible(node));
            }
            QVERIFY2(settled(panel, 2), qPrintable(how));
            QCOMPARE(currentRoute(panel), QStringLiteral("/settings"));
            // Retried because the heading may enter the accessibility tree a little after the
            // stack has settled.
            QTRY_VERIFY(findAccessible(window, QAccessible::Heading, QStringLiteral("Settings")));
            QTest::keyClick(window, Qt::Key_Escape);
            QVERIFY(settled(panel, 1));
        }
    }

    // With the desktop engine: the rows it shows, each leading to its screen
    // or sheet, and back.
    void everyRowReachesItsScreenOrSheet()
    {
        Panel panel(QStringLiteral("dark"));
        QVERIFY(panel.ready());
        QQuickWindow *window = panel.view.get();
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QVERIFY(openSettings(panel));

        // The desktop engine filters nothing: the rows that would act only
        // on a filtering engine are not offered.
        for (const char *hidden :
             {"domainRulesRow", "failureModeRow", "autoStartRow", "detailedLogRow", "persistActivityRow"})
            QVERIFY2(!panel.item(QLatin1String(hidden))->isVisible(), hidden);
        QCOMPARE(panel.item(QStringLiteral("engineModeRow"))->property("value").toString(), QStringLiteral("Native"));
        QCOMPARE(panel.item(QStringLiteral("aboutRow"))->property("value").toString(), QStringLiteral("1.0.0"));

        // Row names paired with the route they must open. Every route here is one step from the
        // settings, so the loop expects depth 3 after the press and depth 2 after Escape.
        const QList<std::pair<QString, QString>> routes{
            {QStringLiteral("secureDnsRow"), QStringLiteral("/dns")},
            {QStringLiteral("profilesRow"), QStringLiteral("/profiles")},
            {QStringLiteral("privacyPolicyRow"), QStringLiteral("/privacy")},
            {QStringLiteral("debugLogRow"), QStringLiteral("/debug-log")},
            {QStringLiteral("aboutRow"), QStringLiteral("/about")}};
        for (const auto &[row, route] : routes) {
            pressRow(panel, row);
            QVERIFY2(settled(panel, 3), qPrintable(row));
            QCOMPARE(currentRoute(panel), route);
            QTest::keyClick(window, Qt::Key_Escape);
            QVERIFY(settled(panel, 2));
        }
        // About leads on to the attributions, and they to the licences.
        pressRow(panel, QStringLiteral("aboutRow"));
        QVERIFY(settled(panel, 3));
        pressRow(panel, QStringLiteral("attributionsRow"));
        QVERIFY(settled(panel, 4));
        QCOMPARE(currentRoute(panel), QStringLiteral("/attributions"));
        // The licences route may be absent from a build, so this last step runs only where the
        // router knows it.
        if (hasLicencesRoute(panel)) {
            pressRow(panel, QStringLiteral("licencesRow"));
            QVERIFY(settled(panel, 5));
            QCOMPARE(currentRoute(panel), QStringLiteral("/licences"));
        }
        // Back to the home panel from depth 4 or 5, whichever was reached, because openSettings
        // starts from there.
        popAll(panel);

        QVERIFY(openSettings(panel));
        for (const QString &row : {QStringLiteral("themeRow"), QStringLiteral("languageRow")}) {
            pressRow(panel, row);
            QObject *sheet = sheetOf(panel);
            QVERIFY(sheet);
            // A popup reports opened only once its opening transition is over. Escape is sent
            // after that, so it meets a sheet that is fully there.
            QTRY_VERIFY2(sheet->property("opened").toBool(), qPrintable(row));
            QTest::keyClick(window, Qt::Key_Escape);
            // visible turns false only when the closing transition has ended. The route is
            // compared after that, so an Escape that also popped the page would show.
            QTRY_VERIFY(!sheet->property("visible").toBool());
            // Escape closed the sheet only; the settings stay.
            QCOMPARE(currentRoute(panel), QStringLiteral("/settings"));
        }
    }

    // German picked in the sheet: every text in view follows at once, and
    // the choice is what the next launch starts in.
    void theLanguageSheetSwitchesEveryText()
    {
        Panel panel(QStringLiteral("dark"));
        QVERIFY(panel.ready());
        QQuickWindow *window = panel.view.get();
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QVERIFY(openSettings(panel));

        const QJsonObject english = table(QStringLiteral("en"));
        const QJsonObject german = table(QStringLiteral("de"));
        // Without both tables the check below would have nothing to look for and would pass for
        // the wrong reason.
        QVERIFY(!english.isEmpty() && !german.isEmpty());
        // English texts that German words differently: none may remain
        // (compared without case: section headers are drawn in capitals).
        QSet<QString> englishOnly;
        // A key missing from the German table reads as an empty string, which differs from the
        // English text. That text therefore lands in the set, and an untranslated text in view
        // fails the test. Values that are not strings are skipped.
        for (auto it = english.begin(); it != english.end(); ++it)
            if (it.value().isString() && german.value(it.key()).toString() != it.value().toString())
                englishOnly.insert(it.value().toString().toLower());

        QStringList before;
        visibleTexts(window->contentItem(), before);
        // Proves that the collector really sees the page before the switch. If it returned an
        // empty list, the search for leftover English would succeed without having looked at
        // anything.
        QVERIFY2(before.contains(QStringLiteral("APPEARANCE")), qPrintable(before.join(QStringLiteral(" | "))));

        pressRow(panel, QStringLiteral("languageRow"));
        QObject *sheet = sheetOf(panel);
        QTRY_VERIFY(sheet->property("opened").toBool());
        // The sheet must mark the language in use, which also confirms that the test starts in
        // English.
        QVERIFY(flag(windowItem(panel, QStringLiteral("sheetChoice_en")), "current"));
        clickItem(window, windowItem(panel, QStringLiteral("sheetChoice_de")));
        QTRY_VERIFY(!sheet->property("visible").toBool());

        // Wait for the localizer first: the texts are collected just once afterwards, with no
        // retry.
        QTRY_COMPARE(panel.engine.localizer()->language(), QStringLiteral("de"));
        QStringList after;
        visibleTexts(window->contentItem(), after);
        QStringList left;
        // Whole strings are compared in lower case: a leftover "APPEARANCE" becomes "appearance"
        // and matches the table entry "Appearance".
        for (const QString &text : after)
            if (englishOnly.contains(text.toLower()))
                left << text;
        QVERIFY2(left.isEmpty(), qPrintable(left.join(QStringLiteral(" | "))));
        // The counterpart to the empty list of leftovers: the header is still there and now reads
        // in German, so the texts were replaced and not merely removed.
        QVERIFY2(after.contains(QStringLiteral("DARSTELLUNG")), qPrintable(after.join(QStringLiteral(" | "))));
        QCOMPARE(panel.item(QStringLiteral("languageRow"))->property("value").toString(), QStringLiteral("Deutsch"));
        // The panel beneath follows too.
        QTest::keyClick(window, Qt::Key_Escape);
        QVERIFY(settled(panel, 1));
        QStringList home;
        visibleTexts(window->contentItem(), home);
        QVERIFY2(home.contains(QStringLiteral("Einstellungen\u2026")), qPrintable(home.join(QStringLiteral(" | "))));

        // A second store opened on the same file, apart from the one the app uses, so the value
        // has to have reached the disk. A missing key becomes an empty string and fails the
        // comparison.
        SettingsPreferenceStore stored(panel.dir.filePath(QStringLiteral("prefs.conf")));
        QTRY_COMPARE(stored.getString(QStringLiteral("locale")).value_or(QString()), QStringLiteral("de"));
    }

    void theThemeSheetSwitchesTheThemeAndCancelChangesNothing()
    {
        Panel panel(QStringLiteral("dark"));
        QVERIFY(panel.ready());
        QQuickWindow *window = panel.view.get();
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        QVERIFY(openSettings(panel));
        // Borrowed from the app's scope, which belongs to the panel: do not delete it or use it
        // after the panel is gone.
        auto *settings = panel.engine.bootstrap()->scope()->read<SettingsProvider>();

        // Cancel in each sheet: nothing changes.
        for (const QString &row : {QStringLiteral("themeRow"), QStringLiteral("languageRow")}) {
            pressRow(panel, row);
            QObject *sheet = sheetOf(panel);
            QTRY_VERIFY(sheet->property("opened").toBool());
            clickItem(window, windowItem(panel, QStringLiteral("sheetCancel")));
            QTRY_VERIFY(!sheet->property("visible").toBool());
        }
        // Checked after both sheets were cancelled, so a cancel that changed the other setting
        // would show too.
        QCOMPARE(settings->themeModeText(), QStringLiteral("dark"));
        QCOMPARE(panel.engine.localizer()->language(), QStringLiteral("en"));

        pressRow(panel, QStringLiteral("themeRow"));
        QObject *sheet = sheetOf(panel);
        QTRY_VERIFY(sheet->property("opened").toBool());
        // The current mark has to be on dark before light is picked, otherwise the change below
        // would prove nothing.
        QVERIFY(flag(windowItem(panel, QStringLiteral("sheetChoice_dark")), "current"));
        clickItem(window, windowItem(panel, QStringLiteral("sheetChoice_light")));
        QTRY_VERIFY(!sheet->property("visible").toBool());
        QTRY_COMPARE(settings->themeModeText(), QStringLiteral("light"));
        // The provider changes first and the window follows, so the arrival of the theme on screen
        // is awaited separately.
        QVERIFY(panel.themeArrived());
        QCOMPARE(panel.item(QStringLiteral("themeRow"))->property("value").toString(), QStringLiteral("Light"));
        SettingsPreferenceStore stored(panel.dir.filePath(QStringLiteral("prefs.conf")));
        QTRY_COMPARE(stored.getString(QStringLiteral("theme_mode")).value_or(QString()), QStringLiteral("light"));
    }

    // The domain rules screen on the real protection holder: what is typed
    // becomes a stored rule, and its delete takes it out again.
    void domainRulesReachTheHolderAndTheStore()
    {
        Panel panel(QStringLiteral("dark"));
        QVERIFY(panel.ready());
        QQuickWindow *window = panel.view.get();
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        auto *protection = panel.engine.bootstrap()->scope()->read<ProtectionProvider>();
        // Pushed directly, because the desktop engine used here hides the domainRulesRow that
        // would lead to this screen.
        QVERIFY(pushView(panel, QStringLiteral("DomainRulesScreen.qml"), QStringLiteral("{}")));
        QVERIFY(settled(panel, 2));

        QQuickItem *input = treeItem(panel, QStringLiteral("domainFieldInput"));
        QVERIFY(input);
        input->forceActiveFocus();
        // Typed key by key with blanks around it and mixed case. The stored pattern must come out
        // trimmed and in lower case, as "tracker.example.net". The text is plain ASCII, so
        // toLatin1 loses nothing.
        for (const QChar ch : QStringLiteral(" Tracker.Example.NET "))
            QTest::keyClick(window, ch.toLatin1());
        // The action is chosen before the rule is added, since the new rule takes the action
        // selected at that moment.
        clickItem(window, treeItem(panel, QStringLiteral("segment_allow")));
        clickItem(window, treeItem(panel, QStringLiteral("addRuleButton")));
        // The list size is awaited before element 0 is read, because indexing an empty list would
        // be undefined behaviour.
        QTRY_COMPARE(protection->domainRules().size(), size_t(1));
        QCOMPARE(protection->domainRules()[0].pattern, QStringLiteral("tracker.example.net"));
        QCOMPARE(protection->domainRules()[0].actionName(), QStringLiteral("allow"));
        // The row is a repeater's delegate, named after the stored pattern and not the typed text,
        // and it may appear slightly later than the rule itself.
        QTRY_VERIFY(treeItem(panel, QStringLiteral("rule_tracker.example.net")));

        // Looked up by its spoken name, which carries the pattern, so that a screen reader can
        // tell one delete button from another.
        QAccessibleInterface *remove =
            findAccessible(window, QAccessible::Button, QStringLiteral("Delete rule tracker.example.net"));
        QVERIFY(remove);
        QVERIFY(pressAccessible(remove));
        QTRY_VERIFY(protection->domainRules().empty());
        QTRY_VERIFY(flag(treeItem(panel, QStringLiteral("emptyHint")), "visible"));
    }

    void screensPictured_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("language");
        QTest::newRow("dark") << QStringLiteral("dark") << QStringLiteral("en");
        QTest::newRow("light") << QStringLiteral("light") << QStringLiteral("en");
        QTest::newRow("arabic") << QStringLiteral("dark") << QStringLiteral("ar");
    }

    void screensPictured()
    {
        QFETCH(QString, theme);
        QFETCH(QString, language);
        // The Arabic run uses the dark theme too. With the theme as suffix it would overwrite the
        // dark pictures; this way settings_desktop_engine_dark and settings_desktop_engine_ar
        // stand side by side.
        const QString suffix = language == QLatin1String("ar") ? QStringLiteral("ar") : theme;
        Panel panel(theme, language);
        QVERIFY(panel.ready());
        panel.view->resize(272, 980);
        QVERIFY(panel.themeArrived());
        // Waits for running animations and then a further 450 ms, so that no picture shows a
        // half-finished transition. A failed check leaves only this lambda, and the remaining
        // screens are still attempted.
        const auto shoot = [&](const QString &name) {
            QVERIFY(waitForBehaviours(panel.view.get()));
            QTest::qWait(450);
            QVERIFY(!panel.shot(name + QStringLiteral("_") + suffix).isNull());
        };

        QVERIFY(openSettings(panel));
        shoot(QStringLiteral("settings_desktop_engine"));
        pressRow(panel, QStringLiteral("themeRow"));
        QTRY_VERIFY(sheetOf(panel)->property("opened").toBool());
        shoot(QStringLiteral("settings_theme_sheet"));
        QTest::keyClick(panel.view.get(), Qt::Key_Escape);
        QTRY_VERIFY(!sheetOf(panel)->property("visible").toBool());
        for (const auto &[row, name] : {std::pair{QStringLiteral("aboutRow"), QStringLiteral("about")},
                                        std::pair{QStringLiteral("privacyPolicyRow"), QStringLiteral("privacy")}}) {
            pressRow(panel, row);
            QVERIFY(settled(panel, 3));
            shoot(name);
            QTest::keyClick(panel.view.get(), Qt::Key_Escape);
            QVERIFY(settled(panel, 2));
        }
        popAll(panel);

        // Pushed from the home panel, so it settles at depth 2, whereas the walk through the about
        // screen reaches it at depth 4.
        QVERIFY(pushView(panel, QStringLiteral("AttributionsScreen.qml"), QStringLiteral("{}")));
        QVERIFY(settled(panel, 2));
        shoot(QStringLiteral("attributions"));
        popAll(panel);

        // A filtering engine's rows, with stand-in values.
        QVERIFY(pushView(panel, QStringLiteral("SettingsView.qml"),
                         QStringLiteral(R"({routeName: "/stand-in", filtersQueries: true, honoursAutoStart: true,
                             themeMode: "system", language: Localizer.language, languageCodes: AppInfo.languageCodes,
                             profileName: "Quad9 DoH", failureMode: "fail_closed", autoStart: true,
                             detailedLog: false, persistActivity: true, version: AppInfo.version})")));
        QVERIFY(settled(panel, 2));
        shoot(QStringLiteral("settings_filtering_engine"));
        popAll(panel);

        // The second argument is the text of a JavaScript object, not JSON: its keys are unquoted,
        // and the settings above even refer to QML singletons in it.
        QVERIFY(pushView(panel, QStringLiteral("DomainRulesView.qml"),
                         QStringLiteral(R"({routeName: "/stand-in", chosenAction: "allow",
                             rules: [{pattern: "ads.example.com", action: "block", source: "user"},
                                     {pattern: "*.tracker.example.net", action: "block", source: "user"},
                                     {pattern: "cdn.example.org", action: "allow", source: "user"}]})")));
        QVERIFY(settled(panel, 2));
        shoot(QStringLiteral("domain_rules"));
        popAll(panel);
        // With no rules passed, the view falls back to its own default, which pictures the empty
        // state.
        QVERIFY(pushView(panel, QStringLiteral("DomainRulesView.qml"), QStringLiteral(R"({routeName: "/stand-in"})")));
        QVERIFY(settled(panel, 2));
        shoot(QStringLiteral("domain_rules_empty"));
    }

private:
    // Asks the QML side whether the route exists. The expression runs in the context of the route
    // stack, so Routes resolves as it does in that document. If it cannot be evaluated, the result
    // is an invalid value, which reads as false, and the licences step is skipped.
    static bool hasLicencesRoute(Panel &panel)
    {
        QQmlExpression has(qmlContext(routeStack(panel)), routeStack(panel),
                           QStringLiteral("Routes.has(\"/licences\")"));
        return has.evaluate().toBool();
    }
};

// This main creates an application with a GUI, which the window under test needs. The .moc include
// after it is required because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestSettingsScreens)
#include "test_settings_screens.moc"
