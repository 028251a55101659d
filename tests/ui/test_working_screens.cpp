// The DNS, diagnostics, auto-fix and profiles screens in the booted app:
// reached from the home panel by click, by keyboard and by a screen reader's
// press action, and back with Escape; and pictured in their main states in
// both themes and in Arabic (<build>/screenshots, for review). The screens'
// own behaviour is tested with stand-in values in tst_*_view.qml.

#include "booted_panel.h"
#include "route_stack.h"

#include "providers/auto_fix_provider.h"
#include "providers/dns_settings_provider.h"

using namespace halyard;
using namespace halyard::test;

namespace {

// Raw strings stay free of a double slash: moc reads one as a comment.
const QString kExampleDoh = QStringLiteral("https://dns.example.net/dns-query");

// An object literal in script form, with unquoted keys, so it is not JSON. Two resolvers are
// measured, at 14 and 29 ms, and the third has failed with ok false and a latency of -1, which
// puts both kinds of benchmark in one picture.
const QString kRows = QStringLiteral(R"({routeName: "/stand-in",
    catalogue: [{id: "quad9", name: "Quad9", descriptionKey: "dnsProviderQuad9"},
                {id: "cloudflare", name: "Cloudflare", descriptionKey: "dnsProviderCloudflare"},
                {id: "google", name: "Google", descriptionKey: "dnsProviderGoogle"}],
    providerId: "cloudflare", providerName: "Cloudflare",
    benchmarks: [{provider: {id: "cloudflare", name: "Cloudflare"}, ok: true, latencyMs: 14},
                 {provider: {id: "quad9", name: "Quad9"}, ok: true, latencyMs: 29},
                 {provider: {id: "google", name: "Google"}, ok: false, latencyMs: -1}],
    hasLastTest: true, lastTest: {ok: true, latencyMs: 21, transport: "doh", error: ""}})");

// Builds the values of a diagnostics view from two knobs. With running false, the last `fails` of
// the fourteen tests fail and the others pass: 3 gives 11 passes, 3 failures, score 36 and level
// moderate. With running true the statuses are fixed and `fails` only reaches the score and the
// level.
QString diagnosticsValues(bool running, int fails)
{
    QStringList rows;
    // The order carries meaning: category, status and latency are all worked out from a test's
    // position, so a test moved or inserted here changes the values of those after it.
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
    for (int i = 0; i < ids.size(); ++i) {
        // Positions 0 to 4 are connectivity, 5 to 8 dns and 9 to 13 transport.
        const QString category = i < 5   ? QStringLiteral("connectivity")
                                 : i < 9 ? QStringLiteral("dns")
                                         : QStringLiteral("transport");
        // Failures are taken from the end of the list. With 3 the limit is 14 - 3 = 11, so quic,
        // websocket and udp fail.
        QString status = i >= ids.size() - fails ? QStringLiteral("fail") : QStringLiteral("pass");
        // A run caught in the middle: the first six have passed, doh at position 6 is running and
        // the seven after it wait. The six must agree with the pass count given further down.
        if (running)
            status = i < 6 ? QStringLiteral("pass") : i == 6 ? QStringLiteral("running") : QStringLiteral("pending");
        // The failure is asked about first, so https_reachability loses its HTTP 200 once it fails
        // itself, which takes 5 failures or more (14 - 5 = 9, its position).
        const QString detail = status == QLatin1String("fail")                 ? QStringLiteral("detailNoRoute")
                               : ids[i] == QLatin1String("https_reachability") ? QStringLiteral("HTTP 200")
                                                                               : QString();
        // All values go into one arg call, which fills the placeholders in a single pass and uses
        // the id for both places of %1. The latency grows by 3 ms a row, from 10 for the first to
        // 49 for the last, and hasLatency is true only for a passed test.
        rows << QStringLiteral(R"({id: "%1", titleKey: "test_%1", category: "%2", status: "%3", detail: "%4",
                                   latencyMs: %5, hasLatency: %6})")
                    .arg(ids[i], category, status, detail, QString::number(10 + i * 3),
                         status == QLatin1String("pass") ? QStringLiteral("true") : QStringLiteral("false"));
    }
    const int passes = running ? 6 : int(ids.size()) - fails;
    // The score is 12 for each failure, and the level turns at 3 and at 5 failures: 2 give 24 and
    // none, 3 give 36 and moderate, 5 give 60 and high. The joined rows are passed in the same arg
    // call as the rest, so a percent sign inside them would not be taken for a placeholder.
    return QStringLiteral(R"({routeName: "/stand-in", running: %1, hasReport: true, score: %2, level: "%3",
        passCount: %4, failCount: %5, latencyBucket: "20-50", country: "DE", transport: "wifi", results: [%6]})")
        .arg(running ? QStringLiteral("true") : QStringLiteral("false"), QString::number(fails * 12),
             fails >= 5   ? QStringLiteral("high")
             : fails >= 3 ? QStringLiteral("moderate")
                          : QStringLiteral("none"),
             QString::number(passes), QString::number(running ? 0 : fails), rows.join(QLatin1Char(',')));
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and screensInTheirMainStates once
// for each row of its _data slot. Each run boots a Panel of its own, so a screen left open by a
// failed check does not stand in the way of the next test.
class TestWorkingScreens : public QObject {
    Q_OBJECT

private slots:
    // Click, keyboard and a screen reader's press all reach each screen from
    // its row, and Escape comes back to the panel.
    void everyScreenIsReachedFromThePanel()
    {
        Panel panel(QStringLiteral("dark"));
        QVERIFY(panel.ready());
        QQuickWindow *window = panel.view.get();
        window->requestActivate();
        // Activation is only a request to the window system, so the test has to wait for it before
        // it relies on keyboard focus.
        QVERIFY(QTest::qWaitForWindowActive(window));
        // Read once and asked after each of the twelve visits, four rows by three ways of opening,
        // whether its phase is still idle.
        auto *autoFix = panel.engine.bootstrap()->scope()->read<AutoFixProvider>();

        // The object name of each row with the route it must open. The two need not resemble each
        // other: networkRow opens /profiles.
        const QList<std::pair<QString, QString>> rows{
            {QStringLiteral("dnsRow"), QStringLiteral("/dns")},
            {QStringLiteral("networkRow"), QStringLiteral("/profiles")},
            {QStringLiteral("diagnosticsRow"), QStringLiteral("/diagnostics")},
            {QStringLiteral("autoFixRow"), QStringLiteral("/autofix")}};
        for (const auto &[row, route] : rows) {
            for (const QString &how : {QStringLiteral("click"), QStringLiteral("keyboard"), QStringLiteral("reader")}) {
                QQuickItem *item = panel.item(row);
                QVERIFY(item);
                QObject *rows = panel.item(QStringLiteral("panelRows"));
                // Qt Quick may put off placing items until the next frame. Laying the rows out now
                // gives sceneRect the row's real position, without which the click could land on a
                // neighbour.
                QMetaObject::invokeMethod(rows, "forceLayout");
                if (how == QLatin1String("click")) {
                    QTest::mouseClick(window, Qt::LeftButton, {}, panel.sceneRect(row).center().toPoint());
                } else if (how == QLatin1String("keyboard")) {
                    // The row is given the focus directly, as if by Tab, so this way tests Return
                    // on the row and not the path of the Tab key to it.
                    item->forceActiveFocus(Qt::TabFocusReason);
                    QTest::keyClick(window, Qt::Key_Return);
                } else {
                    // The expected name is the row's label, a space and its value. Trimming takes
                    // away the space that is left over when the value is empty.
                    const QString name =
                        item->property("label").toString() + QStringLiteral(" ") + item->property("value").toString();
                    QAccessibleInterface *node =
                        halyard::test::findAccessible(window, QAccessible::Button, name.trimmed());
                    QVERIFY2(node, qPrintable(name));
                    QVERIFY(halyard::test::pressAccessible(node));
                }
                // The panel itself counts as one, so depth 2 is the panel with one screen over it.
                // Only the depth is awaited here, not the end of the transition, which lets the
                // Escape below arrive while the screen may still be coming in.
                QTRY_VERIFY2(depth(panel) == 2, qPrintable(row + QStringLiteral(" by ") + how));
                QCOMPARE(currentRoute(panel), route);
                // Leaving at once: a screen left before it came to show starts nothing.
                QTest::keyClick(window, Qt::Key_Escape);
                // The next way of opening starts from the panel, so the way back has to be
                // finished before the loop goes on.
                QVERIFY(settled(panel, 1));
                // This holds for the /autofix visits too: opening that screen and leaving it at
                // once must not start a run.
                QCOMPARE(autoFix->phaseName(), QStringLiteral("idle"));
            }
        }
    }

    // The screens with their bars: the back control and the titles are
    // there for a screen reader, and Tab walks a screen's controls.
    void theDnsScreenByKeyboardAndReader()
    {
        // No language is given, and the texts looked up below, such as Secure DNS and Back, are
        // English. The test therefore relies on the language a Panel takes by default.
        Panel panel(QStringLiteral("dark"));
        QVERIFY(panel.ready());
        QQuickWindow *window = panel.view.get();
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window));
        panel.item(QStringLiteral("dnsRow"))->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(window, Qt::Key_Return);
        // Unlike the quick visits above, this waits until the screen has settled, because the
        // checks that follow are about its focus and its controls.
        QVERIFY(settled(panel, 2));
        QCOMPARE(currentRoute(panel), QStringLiteral("/dns"));
        // The screen on top has the keyboard, on its first control.
        QTRY_COMPARE(halyard::test::activeFocusName(window), QStringLiteral("measureButton"));
        QTRY_VERIFY(halyard::test::findAccessible(window, QAccessible::Heading, QStringLiteral("Secure DNS")));

        // The resolver rows are radio buttons named by their resolver.
        const QStringList radios = halyard::test::accessibleNames(window, QAccessible::RadioButton);
        // The filter matches part of a name, so a radio button may say more than the resolver's
        // name, but exactly one of them may mention this resolver.
        QVERIFY2(radios.filter(QStringLiteral("Cloudflare")).size() == 1, qPrintable(radios.join(" | ")));
        QAccessibleInterface *cloudflare = nullptr;
        for (QAccessibleInterface *node : halyard::test::accessibleTree(window))
            if (node->role() == QAccessible::RadioButton && node->text(QAccessible::Name).startsWith("Cloudflare"))
                cloudflare = node;
        QVERIFY(cloudflare);
        QVERIFY(halyard::test::pressAccessible(cloudflare));
        auto *dns = panel.engine.bootstrap()->scope()->read<DnsSettingsProvider>();
        // The press has to travel from the accessibility node through the view to the settings
        // holder. Comparing the holder's value proves the whole way, where a look at the button
        // would only prove its last part.
        QTRY_COMPARE(dns->providerId(), QStringLiteral("cloudflare"));

        // Tab reaches the controls in order, each drawing its ring.
        QStringList reached{halyard::test::activeFocusName(window)};
        // Nine names are gathered: the one that has the focus now, which need not be the first
        // control after the press above, and one after each of eight Tabs. The checks below look
        // for three names anywhere among them.
        for (int i = 0; i < 8; ++i) {
            QTest::keyClick(window, Qt::Key_Tab);
            reached << halyard::test::activeFocusName(window);
        }
        QVERIFY2(reached.contains(QStringLiteral("measureButton")), qPrintable(reached.join(", ")));
        QVERIFY2(reached.contains(QStringLiteral("resolver_google")), qPrintable(reached.join(", ")));
        QVERIFY2(reached.contains(QStringLiteral("testButton")), qPrintable(reached.join(", ")));

        // The back control is a button a screen reader can press.
        QAccessibleInterface *back = halyard::test::findAccessible(window, QAccessible::Button, QStringLiteral("Back"));
        QVERIFY(back);
        QVERIFY(halyard::test::pressAccessible(back));
        QTRY_COMPARE(depth(panel), 1);
    }

    // Three runs and not a full grid: both themes in English, and Arabic in the dark theme only.
    void screensInTheirMainStates_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("language");
        QTest::newRow("dark") << QStringLiteral("dark") << QStringLiteral("en");
        QTest::newRow("light") << QStringLiteral("light") << QStringLiteral("en");
        QTest::newRow("arabic") << QStringLiteral("dark") << QStringLiteral("ar");
    }

    void screensInTheirMainStates()
    {
        QFETCH(QString, theme);
        QFETCH(QString, language);
        // Arabic replaces the theme in the picture names, giving dns_results_ar beside
        // dns_results_dark and dns_results_light. A second Arabic row in another theme would get
        // the same names as the first.
        const QString suffix = language == QLatin1String("ar") ? QStringLiteral("ar") : theme;
        Panel panel(theme, language);
        QVERIFY(panel.ready());
        // Tall enough to show a screen's sections at the panel's width.
        panel.view->resize(272, 980);
        QVERIFY(panel.themeArrived());

        // A failed QVERIFY in here returns from the lambda only. The test is then marked as
        // failed, but the remaining pictures are still taken.
        const auto shoot = [&](const QString &name) {
            QVERIFY(halyard::test::waitForBehaviours(panel.view.get()));
            // Each row of data takes fourteen pictures, so this pause alone adds 14 * 450 ms, or
            // 6.3 seconds, to each of the three runs.
            QTest::qWait(450);
            const QImage image = panel.shot(name + QStringLiteral("_") + suffix);
            QVERIFY(!image.isNull());
        };
        // The real screens as the holders leave them after a start.
        for (const QString &row :
             {QStringLiteral("dnsRow"), QStringLiteral("networkRow"), QStringLiteral("diagnosticsRow")}) {
            QMetaObject::invokeMethod(panel.item(QStringLiteral("panelRows")), "forceLayout");
            panel.item(row)->forceActiveFocus(Qt::TabFocusReason);
            QTest::keyClick(panel.view.get(), Qt::Key_Return);
            QTRY_COMPARE(depth(panel), 2);
            // The name comes from the route without its leading slash, so networkRow gives
            // profiles_screen and not network_screen.
            shoot(currentRoute(panel).mid(1) + QStringLiteral("_screen"));
            // Back to the bare panel, because the next turn focuses one of its rows and expects a
            // depth of exactly 2.
            popAll(panel);
        }

        QVERIFY(pushView(panel, QStringLiteral("DnsView.qml"), kRows));
        shoot(QStringLiteral("dns_results"));
        popAll(panel);
        QVERIFY(pushView(panel, QStringLiteral("DnsView.qml"),
                         QStringLiteral(R"({routeName: "/stand-in", filtersQueries: true, mode: "custom",
                             customDohUrl: "%1", customDotHost: ""})")
                             .arg(kExampleDoh)));
        shoot(QStringLiteral("dns_filtering_custom"));
        popAll(panel);
        // The counterpart of the picture before: queries are not filtered, a DoT host is set
        // beside the DoH address, and the last test has failed with an empty error text.
        QVERIFY(pushView(panel, QStringLiteral("DnsView.qml"),
                         QStringLiteral(R"({routeName: "/stand-in", filtersQueries: false, mode: "custom",
                             customDohUrl: "%1", customDotHost: "dns.example.net",
                             hasLastTest: true, lastTest: {ok: false, latencyMs: 0, transport: "dot", error: ""}})")
                             .arg(kExampleDoh)));
        shoot(QStringLiteral("dns_custom"));
        popAll(panel);

        // The second argument stays 0 because a running report ignores the failures in its counts:
        // 6 passed, 1 running, 7 pending.
        QVERIFY(pushView(panel, QStringLiteral("DiagnosticsView.qml"), diagnosticsValues(true, 0)));
        shoot(QStringLiteral("diagnostics_running"));
        popAll(panel);
        QVERIFY(pushView(panel, QStringLiteral("DiagnosticsView.qml"), diagnosticsValues(false, 0)));
        shoot(QStringLiteral("diagnostics_all_clear"));
        popAll(panel);
        // Three failures is the lowest number that gives the level moderate, with a score of 36.
        QVERIFY(pushView(panel, QStringLiteral("DiagnosticsView.qml"), diagnosticsValues(false, 3)));
        shoot(QStringLiteral("diagnostics_failures"));
        popAll(panel);

        QVERIFY(pushView(panel, QStringLiteral("AutoFixView.qml"),
                         QStringLiteral(R"({routeName: "/stand-in", phase: "applying",
                             results: [{id: "doh", titleKey: "test_doh", status: "fail"},
                                       {id: "ipv4", titleKey: "test_ipv4", status: "pass"}]})")));
        shoot(QStringLiteral("autofix_applying"));
        popAll(panel);
        // The two kinds of score run in opposite directions. The baseline and final scores measure
        // interference, where falling from 46 to 4 is the improvement, while an attempt's score is
        // the share of tests passed, where 100 is the best.
        QVERIFY(pushView(panel, QStringLiteral("AutoFixView.qml"),
                         QStringLiteral(R"({routeName: "/stand-in", phase: "success", hasApplied: true,
                             appliedName: "Cloudflare DoH", hasScores: true, baselineScore: 46, finalScore: 4,
                             results: [{id: "doh", titleKey: "test_doh", status: "pass"},
                                       {id: "ipv4", titleKey: "test_ipv4", status: "pass"}],
                             attempts: [{profileName: "Default Safe", score: 58, success: false},
                                        {profileName: "Cloudflare DoH", score: 100, success: true}]})")));
        shoot(QStringLiteral("autofix_success"));
        popAll(panel);
        QVERIFY(pushView(panel, QStringLiteral("AutoFixView.qml"),
                         QStringLiteral(R"({routeName: "/stand-in", phase: "failed", hasScores: false,
                             message: "autofixNoProfileWorked", systemNoteKey: "autofixSystemDotBlocked",
                             systemDotHost: "dns.quad9.net"})")));
        shoot(QStringLiteral("autofix_failed"));
        popAll(panel);

        // One profile, tr, is active, remembered and recommended at once, and the history lists it
        // first, as the newest attempt. The name holds a letter outside ASCII, so this source has
        // to stay in UTF-8.
        QVERIFY(pushView(panel, QStringLiteral("ProfilesView.qml"),
                         QStringLiteral(R"({routeName: "/stand-in", pinned: true, transport: "wifi", country: "TR",
                             hasRemembered: true, rememberedName: "Türkiye",
                             active: {id: "tr", name: "Türkiye", country: "TR", descriptionKey: "profileTurkeyDescription",
                                      mode: "doh", resolver: "cloudflare"},
                             profiles: [{id: "default", name: "Default Safe", country: "", descriptionKey: "profileDefaultDescription"},
                                        {id: "tr", name: "Türkiye", country: "TR", descriptionKey: "profileTurkeyDescription"}],
                             recommendedId: "tr", resolvers: [{id: "cloudflare", name: "Cloudflare"}],
                             history: [{profileName: "Türkiye", score: 100, success: true},
                                       {profileName: "Default Safe", score: 42, success: false}]})")));
        shoot(QStringLiteral("profiles_remembered"));
        popAll(panel);

        // The debug log as the booted app's activity holder has it.
        QVERIFY(pushView(panel, QStringLiteral("DebugLogScreen.qml"), QStringLiteral(R"({routeName: "/debug-log"})")));
        shoot(QStringLiteral("debug_log"));
        popAll(panel);
    }
};

// The windows need a GUI application, which this macro creates before it runs the tests. The moc
// file is included after it because the class with Q_OBJECT is declared in a source file and not
// in a header.
QTEST_MAIN(TestWorkingScreens)
#include "test_working_screens.moc"
