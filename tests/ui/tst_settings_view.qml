import QtQuick
import QtTest
import Halyard
import "screen_helpers.js" as H

// The settings screen's content on its own, with stand-in holder values:
// which rows an engine's answers show, the three sheets, and where rows lead.
TestCase {
    id: testCase
    name: "SettingsView"
    when: windowShown
    visible: true
    width: 420
    height: 900

    Component {
        id: viewComponent
        SettingsView {
            width: 420
            height: 900
            languageCodes: ["en", "tr", "es", "pt", "fr", "de", "ru", "ar", "hi", "zh"]
            version: "1.0.0"
            profileName: "Quad9 DoH"
        }
    }

    SignalSpy { id: routeSpy; signalName: "routeRequested" }
    SignalSpy { id: themeSpy; signalName: "themeChosen" }
    SignalSpy { id: languageSpy; signalName: "languageChosen" }
    SignalSpy { id: failureSpy; signalName: "failureModeChosen" }
    SignalSpy { id: autoStartSpy; signalName: "autoStartToggled" }
    SignalSpy { id: detailedSpy; signalName: "detailedLogToggled" }
    SignalSpy { id: persistSpy; signalName: "persistActivityToggled" }

    function makeView(values) {
        const view = createTemporaryObject(viewComponent, testCase, values || {})
        verify(view)
        for (const spy of [routeSpy, themeSpy, languageSpy, failureSpy, autoStartSpy, detailedSpy, persistSpy]) {
            spy.target = view
            spy.clear()
        }
        waitForRendering(view)
        return view
    }

    function sheetRow(view, name) {
        return H.findChild(view.actionSheet.contentItem, name)
    }

    function openSheet(view, rowName) {
        mouseClick(H.findChild(view, rowName))
        tryVerify(() => view.actionSheet.opened)
        waitForRendering(view.actionSheet.contentItem)
    }

    function test_rows_follow_the_engine_answers_data() {
        const optional = ["domainRulesRow", "failureModeRow", "autoStartRow", "detailedLogRow", "persistActivityRow"]
        return [
            {tag: "desktop engine", filters: false, honours: false, shown: []},
            {tag: "filters, no auto-start", filters: true, honours: false,
             shown: ["domainRulesRow", "failureModeRow", "detailedLogRow", "persistActivityRow"]},
            {tag: "filters with auto-start", filters: true, honours: true, shown: optional},
            // Auto-start alone means nothing to an engine that does not filter.
            {tag: "auto-start only", filters: false, honours: true, shown: []}
        ].map(row => Object.assign(row, {optional: optional}))
    }
    function test_rows_follow_the_engine_answers(data) {
        const view = makeView({filtersQueries: data.filters, honoursAutoStart: data.honours})
        for (const name of data.optional)
            compare(H.shown(H.findChild(view, name), view), data.shown.indexOf(name) >= 0, name)
        for (const name of ["themeRow", "languageRow", "secureDnsRow", "profilesRow", "privacyPolicyRow",
                            "debugLogRow", "aboutRow", "engineModeRow"])
            verify(H.shown(H.findChild(view, name), view), name)
    }

    function test_values_shown() {
        const view = makeView({themeMode: "dark", language: "de", failureMode: "fail_closed", filtersQueries: true,
                               hasNativeEngine: false})
        compare(H.findChild(view, "themeRow").value, qsTr("themeDark"))
        compare(H.findChild(view, "languageRow").value, "Deutsch")
        compare(H.findChild(view, "profilesRow").value, "Quad9 DoH")
        compare(H.findChild(view, "failureModeRow").value, qsTr("failClosed"))
        compare(H.findChild(view, "aboutRow").value, "1.0.0")
        const engineRow = H.findChild(view, "engineModeRow")
        compare(engineRow.value, qsTr("engineSimulated"))
        compare(engineRow.tone, "warning")
        verify(!engineRow.hasAction)
    }

    function test_theme_sheet_marks_the_current_choice_and_picks() {
        const view = makeView({themeMode: "light"})
        openSheet(view, "themeRow")
        compare(view.actionSheet.heading, qsTr("theme"))
        compare(H.map(view.actionSheet.choices, c => c.value), ["dark", "light", "system"])
        verify(sheetRow(view, "sheetChoice_light").current)
        verify(!sheetRow(view, "sheetChoice_dark").current)
        // Focus starts on the current choice: Return picks it again, and that still counts.
        verify(sheetRow(view, "sheetChoice_light").activeFocus)
        keyClick(Qt.Key_Return)
        tryVerify(() => !view.actionSheet.visible)
        compare(themeSpy.count, 1)
        compare(themeSpy.signalArguments[0][0], "light")

        openSheet(view, "themeRow")
        mouseClick(sheetRow(view, "sheetChoice_dark"))
        tryVerify(() => !view.actionSheet.visible)
        compare(themeSpy.count, 2)
        compare(themeSpy.signalArguments[1][0], "dark")
    }

    function test_cancel_and_escape_change_nothing() {
        const view = makeView({filtersQueries: true})
        for (const row of ["themeRow", "languageRow", "failureModeRow"]) {
            openSheet(view, row)
            mouseClick(sheetRow(view, "sheetCancel"))
            tryVerify(() => !view.actionSheet.visible, 2000, row)
            openSheet(view, row)
            keyClick(Qt.Key_Escape)
            tryVerify(() => !view.actionSheet.visible, 2000, row)
        }
        compare(themeSpy.count + languageSpy.count + failureSpy.count, 0)
    }

    function test_language_sheet_lists_each_language_by_its_own_name() {
        const view = makeView({language: "ar"})
        openSheet(view, "languageRow")
        compare(H.map(view.actionSheet.choices, c => c.label),
                ["English", "Türkçe", "Español", "Português", "Français", "Deutsch", "Русский", "العربية", "हिन्दी", "简体中文"])
        verify(sheetRow(view, "sheetChoice_ar").current)
        // The arrow keys walk the choices.
        keyClick(Qt.Key_Down)
        verify(sheetRow(view, "sheetChoice_hi").activeFocus)
        keyClick(Qt.Key_Space)
        tryVerify(() => !view.actionSheet.visible)
        compare(languageSpy.signalArguments[0][0], "hi")
    }

    function test_failure_mode_message_follows_the_mode_when_opened() {
        const view = makeView({filtersQueries: true, failureMode: "fail_open"})
        openSheet(view, "failureModeRow")
        compare(view.actionSheet.message, qsTr("failOpenDescription"))
        // A change while it is open does not rewrite what was said.
        view.failureMode = "fail_closed"
        compare(view.actionSheet.message, qsTr("failOpenDescription"))
        mouseClick(sheetRow(view, "sheetChoice_fail_closed"))
        tryVerify(() => !view.actionSheet.visible)
        compare(failureSpy.signalArguments[0][0], "fail_closed")
        openSheet(view, "failureModeRow")
        compare(view.actionSheet.message, qsTr("failClosedDescription"))
        keyClick(Qt.Key_Escape)
    }

    function test_switches_ask_for_the_other_value() {
        const view = makeView({filtersQueries: true, honoursAutoStart: true, autoStart: false, detailedLog: true,
                               persistActivity: false})
        mouseClick(H.findChild(view, "autoStartRow"))
        compare(autoStartSpy.signalArguments[0][0], true)
        H.findChild(view, "detailedLogRow").forceActiveFocus()
        keyClick(Qt.Key_Space)
        compare(detailedSpy.signalArguments[0][0], false)
        mouseClick(H.findChild(view, "persistActivityRow"))
        compare(persistSpy.signalArguments[0][0], true)
        // The row shows the holder's value, not the click.
        verify(!H.findChild(view, "autoStartRow").checked)
    }

    function test_rows_lead_to_their_routes() {
        const view = makeView({filtersQueries: true})
        const rows = [["secureDnsRow", "/dns"], ["profilesRow", "/profiles"], ["domainRulesRow", "/domain-rules"],
                      ["privacyPolicyRow", "/privacy"], ["debugLogRow", "/debug-log"], ["aboutRow", "/about"]]
        for (const [name, route] of rows) {
            const row = H.findChild(view, name)
            view.scroller.reveal(row)
            mouseClick(row)
        }
        compare(H.map(routeSpy.signalArguments, a => a[0]), rows.map(r => r[1]))
        // The engine row says what it is and leads nowhere.
        mouseClick(H.findChild(view, "engineModeRow"))
        compare(routeSpy.count, rows.length)
    }
}
