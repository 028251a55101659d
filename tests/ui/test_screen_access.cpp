// What a keyboard and a screen-reader user meet on the settings, about,
// privacy, attributions, licences, debug log and diagnostics screens of the
// booted app, at the panel's size, in the dark and light looks, in Arabic
// and in German: each opens with the keyboard on its first control, no word
// is cut short, the keys scroll what holds no control into view, and every
// action a switch or a choice offers does what a click does.

#include "booted_panel.h"
#include "route_stack.h"
#include "text_layout.h"

#include <QAccessibleActionInterface>
#include <QSignalSpy>

using namespace halyard;
using namespace halyard::test;

namespace {

// Fourteen results, two of them failed: a screen taller than the panel.
QString diagnosticsWithResults()
{
    // The order of the ids matters: the category and the outcome of a row are taken from its index
    // below.
    const QStringList ids{QStringLiteral("internet_reachability"),
                          QStringLiteral("ipv4"),
                          QStringLiteral("ipv6"),
                          QStringLiteral("captive_portal"),
                          QStringLiteral("latency"),
                          QStringLiteral("dns_resolution"),
                          QStringLiteral("doh"),
                          QStringLiteral("dot"),
                          QStringLiteral("dns_hijack"),
                          QStringLiteral("https_reachability"),
                          QStringLiteral("tls_handshake"),
                          QStringLiteral("quic"),
                          QStringLiteral("websocket"),
                          QStringLiteral("udp")};
    QStringList rows;
    for (int i = 0; i < ids.size(); ++i) {
        // Indexes 0 to 4 are connectivity, 5 to 8 dns and 9 to 13 transport, so "latency" at 4 is
        // the last of the first group and "dns_resolution" at 5 opens the second. An id inserted
        // in the middle shifts these bounds.
        const QString category = i < 5   ? QStringLiteral("connectivity")
                                 : i < 9 ? QStringLiteral("dns")
                                         : QStringLiteral("transport");
        // With fourteen ids this holds for 12 and 13, "websocket" and "udp".
        const bool failed = i >= ids.size() - 2;
        // All six strings go into one arg() call, which fills both uses of %1 with the id.
        // Latencies run from 6 upwards; a failed row still carries a number, 18 or 19, but says
        // through hasLatency that it has none.
        rows << QStringLiteral(R"({id: "%1", titleKey: "test_%1", category: "%2", status: "%3", detail: "%4",
                                   latencyMs: %5, hasLatency: %6})")
                    .arg(ids[i], category, failed ? QStringLiteral("fail") : QStringLiteral("pass"),
                         failed ? QStringLiteral("detailNoRoute") : QString(), QString::number(6 + i),
                         failed ? QStringLiteral("false") : QStringLiteral("true"));
    }
    // The totals are written by hand, not counted from the rows: 12 and 2 have to follow the list
    // and the failure rule above. The text is an object literal with unquoted keys, not JSON.
    return QStringLiteral(R"({routeName: "/stand-in", running: false, hasReport: true, score: 36, level: "moderate",
        passCount: 12, failCount: 2, latencyBucket: "20-50", country: "DE", transport: "wifi", results: [%1]})")
        .arg(rows.join(QLatin1Char(',')));
}

// The answer changes with each push and pop, so callers ask again once a new screen has settled.
QQuickItem *topPage(Panel &panel)
{
    return routeStack(panel)->property("currentItem").value<QQuickItem *>();
}

// Delegates of repeaters are found by the item tree, not by their QObject owners.
QQuickItem *findInTree(QQuickItem *item, const char *property, const QString &value)
{
    // A null item comes back as null from the same line as a match. The item itself is tested
    // before its children. A property the item lacks reads as an empty string, so an empty value
    // would match the first item without it.
    if (!item || item->property(property).toString() == value)
        return item;
    // Depth first, in the order of the child items: the first match ends the search.
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = findInTree(child, property, value))
            return found;
    return nullptr;
}

// One screen to push: the QML file and the literal with its initial values, both handed to
// pushView.
struct Screen {
    QString file;
    QString values;
    // Whether the first control uses the scrolling keys itself (a text with a cursor).
    bool controlTakesKeys = false;
};

// Seven screens get only their route name. DiagnosticsView gets ready-made results instead, so its
// full length is tested without running any diagnostics.
QList<Screen> screens()
{
    const QString route = QStringLiteral(R"({routeName: "%1"})");
    return {
        {QStringLiteral("SettingsScreen.qml"), route.arg(QStringLiteral("/settings"))},
        {QStringLiteral("AboutScreen.qml"), route.arg(QStringLiteral("/about"))},
        {QStringLiteral("PrivacyScreen.qml"), route.arg(QStringLiteral("/privacy"))},
        {QStringLiteral("AttributionsScreen.qml"), route.arg(QStringLiteral("/attributions"))},
        {QStringLiteral("LicencesScreen.qml"), route.arg(QStringLiteral("/licences"))},
        {QStringLiteral("DebugLogScreen.qml"), route.arg(QStringLiteral("/debug-log")), true},
        {QStringLiteral("DiagnosticsScreen.qml"), route.arg(QStringLiteral("/diagnostics"))},
        {QStringLiteral("DiagnosticsView.qml"), diagnosticsWithResults()},
    };
}

} // namespace

class TestScreenAccess : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this first and runs the test of the same name once per row. The row's name
    // also ends up in the failure messages.
    void everyScreenOpensOnItsFirstControlWholeAndScrollsByKeys_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("language");
        QTest::newRow("dark") << QStringLiteral("dark") << QStringLiteral("en");
        QTest::newRow("light") << QStringLiteral("light") << QStringLiteral("en");
        QTest::newRow("arabic") << QStringLiteral("dark") << QStringLiteral("ar");
        QTest::newRow("german") << QStringLiteral("dark") << QStringLiteral("de");
    }
    // One panel serves the whole list: each screen is pushed, checked and popped before the next.
    void everyScreenOpensOnItsFirstControlWholeAndScrollsByKeys()
    {
        QFETCH(QString, theme);
        QFETCH(QString, language);
        Panel panel(theme, language);
        QVERIFY(panel.ready());
        QVERIFY(panel.themeArrived());
        QQuickWindow *window = panel.view.get();
        // Active focus and key presses need an active window, so this comes before any screen is
        // pushed.
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));

        for (const Screen &screen : screens()) {
            // Names the screen and the row in a failure, for example "AboutScreen.qml arabic",
            // since the loop runs the same checks for every screen.
            const QByteArray what = (screen.file + QStringLiteral(" ") + QTest::currentDataTag()).toUtf8();
            QVERIFY2(pushView(panel, screen.file, screen.values), what);
            QVERIFY(settled(panel, 2));
            QQuickItem *page = topPage(panel);
            // The keyboard is on a control of the page, not nowhere.
            QTRY_VERIFY2(window->activeFocusItem() && window->activeFocusItem()->activeFocusOnTab() &&
                             page->isAncestorOf(window->activeFocusItem()),
                         what);
            // Text is measured only after running animations have ended, as a half-finished one
            // could make it look cut.
            QVERIFY(waitForBehaviours(window));
            const QStringList cut = cutTexts(window);
            QVERIFY2(cut.isEmpty(), what + " cuts: " + cut.join(QStringLiteral(" | ")).toUtf8());

            auto *body = page->findChild<QQuickItem *>(QStringLiteral("screenBody"));
            QVERIFY(body);
            // A flickable with a top margin rests at a negative contentY: a margin of 56 puts its
            // top at -56, not 0.
            const qreal top = -body->property("topMargin").toReal();
            // The margin counts towards the length. With a margin of 56, content of 560 in a body
            // of 600 makes 616 and scrolls, though the content alone would fit.
            const bool scrolls = body->property("contentHeight").toReal() - top > body->height();
            if (scrolls && !screen.controlTakesKeys) {
                const auto y = [body] { return body->property("contentY").toReal(); };
                // Each position is read right after its key, without waiting, so the scroll has to
                // take effect at once.
                QTest::keyClick(window, Qt::Key_Down);
                QVERIFY2(y() > top, what);
                QTest::keyClick(window, Qt::Key_PageDown);
                const qreal afterPage = y();
                // Page Down has to cover more than half the body's height, so a screen that
                // scrolls at all needs at least that much to scroll.
                QVERIFY2(afterPage > top + body->height() / 2, what);
                QTest::keyClick(window, Qt::Key_End);
                QVERIFY2(body->property("atYEnd").toBool(), what);
                // The last text of the screen is on it now.
                QTest::keyClick(window, Qt::Key_PageUp);
                // The bound is the end without any bottom margin: content of 1400 in a body of 600
                // must now stand above 800.
                QVERIFY2(y() < body->property("contentHeight").toReal() - body->height(), what);
                QTest::keyClick(window, Qt::Key_Home);
                // Home returns to the resting place, margin included, rather than to contentY 0.
                QCOMPARE(y(), top);
            }
            popAll(panel);
        }
    }

    // A switch and a choice offer a screen reader "press" and "toggle";
    // each does what a click does, once.
    void everyActionOfASwitchOrAChoiceDoesWhatAClickDoes()
    {
        Panel panel(QStringLiteral("dark"));
        QVERIFY(panel.ready());
        QQuickWindow *window = panel.view.get();
        QVERIFY(pushView(panel, QStringLiteral("SettingsView.qml"),
                         QStringLiteral(R"({routeName: "/stand-in", filtersQueries: true, honoursAutoStart: true,
                             languageCodes: ["en", "de"]})")));
        QVERIFY(settled(panel, 2));
        QQuickItem *view = topPage(panel);
        // The view is known here only as a QQuickItem, so its signals are named by string.
        QSignalSpy autoStart(view, SIGNAL(autoStartToggled(bool)));
        QSignalSpy detailedLog(view, SIGNAL(detailedLogToggled(bool)));
        QSignalSpy persist(view, SIGNAL(persistActivityToggled(bool)));
        // The sum rises by one whichever switch reports, so no switch has to be matched to its
        // signal. An action that fired twice would show as two.
        const auto toggles = [&] { return autoStart.size() + detailedLog.size() + persist.size(); };

        int switches = 0;
        for (QAccessibleInterface *node : accessibleTree(window)) {
            if (node->role() != QAccessible::CheckBox || node->state().invisible)
                continue;
            ++switches;
            const QStringList actions = node->actionInterface()->actionNames();
            QVERIFY2(actions.contains(QAccessibleActionInterface::toggleAction()), qPrintable(actions.join(", ")));
            for (const QString &action : actions) {
                // Taking the focus changes no value, so the count below would not move.
                if (action == QAccessibleActionInterface::setFocusAction())
                    continue;
                // Read anew for every action, as the total keeps growing: the first action takes
                // it from 0 to 1, the second from 1 to 2.
                const int before = toggles();
                node->actionInterface()->doAction(action);
                QVERIFY2(toggles() == before + 1,
                         qPrintable(node->text(QAccessible::Name) + QStringLiteral(": ") + action));
            }
        }
        // Without this the loop would pass on a tree that held no switches.
        QCOMPARE(switches, 3);

        // The theme's sheet: its choices are radio buttons.
        QSignalSpy themes(view, SIGNAL(themeChosen(QString)));
        // Each action gets a freshly opened sheet, because a choice closes it. Light is chosen
        // both times, so the signal has to come again for the same theme.
        for (const QString &action :
             {QAccessibleActionInterface::pressAction(), QAccessibleActionInterface::toggleAction()}) {
            QMetaObject::invokeMethod(view, "openThemeSheet");
            QObject *sheet = view->property("actionSheet").value<QObject *>();
            QTRY_VERIFY(sheet->property("opened").toBool());
            // Looked up inside the loop, after the sheet has opened, so no interface from the
            // earlier opening is reused.
            QAccessibleInterface *light = findAccessible(window, QAccessible::RadioButton,
                                                         panel.engine.localizer()->text(QStringLiteral("themeLight")));
            QVERIFY(light);
            QVERIFY(light->actionInterface()->actionNames().contains(action));
            const int before = themes.size();
            light->actionInterface()->doAction(action);
            QTRY_COMPARE(themes.size(), before + 1);
            QCOMPARE(themes.last().value(0).toString(), QStringLiteral("light"));
            // The sheet must be gone before the next pass opens it again.
            QTRY_VERIFY(!sheet->property("visible").toBool());
        }
    }

    // Section titles are headings, read as written; the log is text to read,
    // not a field to type in; the privacy table opens, right to left, at
    // its reading start with the Data column in view.
    void headingsTextsAndTheTableAsAReaderMeetsThem()
    {
        Panel panel(QStringLiteral("dark"), QStringLiteral("ar"));
        QVERIFY(panel.ready());
        QQuickWindow *window = panel.view.get();
        // Expected names come from the panel's own localizer, so they are in the language on
        // screen.
        Localizer *l10n = panel.engine.localizer();

        QVERIFY(pushView(panel, QStringLiteral("SettingsScreen.qml"), QStringLiteral(R"({routeName: "/settings"})")));
        QVERIFY(settled(panel, 2));
        const QStringList headings = accessibleNames(window, QAccessible::Heading);
        // Names must match in full, capitals included; further headings are allowed.
        for (const char *key : {"appearance", "engine", "privacy", "about"})
            QVERIFY2(headings.contains(l10n->text(QLatin1String(key))), qPrintable(headings.join(" | ")));
        // The lookups search the whole window, so the earlier page is taken away first.
        popAll(panel);

        QVERIFY(pushView(panel, QStringLiteral("DebugLogScreen.qml"), QStringLiteral(R"({routeName: "/debug-log"})")));
        QVERIFY(settled(panel, 2));
        QAccessibleInterface *log =
            findAccessible(window, QAccessible::StaticText, l10n->text(QStringLiteral("debugLog")));
        QVERIFY(log);
        QVERIFY(!log->state().editable && log->state().readOnly);
        QVERIFY(log->textInterface());
        popAll(panel);

        QVERIFY(pushView(panel, QStringLiteral("PrivacyScreen.qml"), QStringLiteral(R"({routeName: "/privacy"})")));
        QVERIFY(settled(panel, 2));
        QQuickItem *table = findInTree(topPage(panel), "objectName", QStringLiteral("inventoryTable"));
        QVERIFY(table);
        // Only a table wider than its frame makes the position checks below mean something.
        QVERIFY(table->property("contentWidth").toReal() > table->width());
        // The Data column's header lies inside the part of the table shown.
        QQuickItem *header = findInTree(table, "text", l10n->text(QStringLiteral("privacyColData")));
        QVERIFY(header);
        // Both rectangles are mapped to the scene, since the header sits in the table's moving
        // content. A frame from 16 to 384 holds a cell from 300 to 384, but not one from 310 to
        // 394.
        const QRectF shown = table->mapRectToScene(QRectF(0, 0, table->width(), table->height()));
        const QRectF cell = header->mapRectToScene(QRectF(0, 0, header->width(), header->height()));
        QVERIFY2(shown.contains(cell), qPrintable(QStringLiteral("%1 in %2").arg(cell.x()).arg(shown.x())));
        // The keyboard scrolls it sideways, towards the reading's end.
        table->forceActiveFocus(Qt::TabFocusReason);
        // Compared with the starting position, not zero: read right to left, the table moves on by
        // lowering contentX.
        const qreal start = table->property("contentX").toReal();
        QTest::keyClick(window, Qt::Key_Left);
        QVERIFY(table->property("contentX").toReal() < start);
        scrollIntoViewAndShoot(panel, table);
    }

private:
    // A QVERIFY that fails here leaves only this helper, not the test that called it, which is why
    // it is the last step.
    static void scrollIntoViewAndShoot(Panel &panel, QQuickItem *table)
    {
        QQuickItem *body = topPage(panel)->findChild<QQuickItem *>(QStringLiteral("screenBody"));
        // A function written in QML is called by name and takes its arguments as QVariant.
        QMetaObject::invokeMethod(body, "reveal", Q_ARG(QVariant, QVariant::fromValue(table)));
        // Undoes the sideways step of the key test, so the picture shows the table's reading
        // start.
        QMetaObject::invokeMethod(table, "showStart");
        QVERIFY(panel.themeArrived());
        panel.shot(QStringLiteral("privacy_table_ar"));
    }
};

// The test class is declared in this source file, so its moc output has to be included after it.
QTEST_MAIN(TestScreenAccess)
#include "test_screen_access.moc"
