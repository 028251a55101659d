import QtQuick
import QtTest
import Halyard

// The home panel on its own, handed what the holders would say, so every
// engine state can be set directly.
TestCase {
    id: testCase
    name: "PanelHome"
    when: windowShown
    visible: true
    width: 272
    height: 428

    Component {
        id: homeComponent
        PanelHome { width: 272; height: 420 }
    }

    function findChild(item, name) {
        if (item.objectName === name)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = findChild(item.children[i], name)
            if (found)
                return found
        }
        return null
    }

    function cleanup() {
        AppTheme.mode = "system"
    }

    function makeHome(props) {
        const home = createTemporaryObject(homeComponent, testCase,
                                           Object.assign({providerName: "Quad9", networkName: "Default Safe"}, props))
        verify(home)
        // The rows are placed at the next polish; clicks need them in place.
        findChild(home, "panelRows").forceLayout()
        const h = {home: home, toggles: 0, guidanceActions: 0}
        home.toggleRequested.connect(() => h.toggles += 1)
        home.guidanceActionRequested.connect(() => h.guidanceActions += 1)
        return h
    }

    function visibleRowNames(home) {
        const column = findChild(home, "panelRows")
        const names = []
        for (let i = 0; i < column.children.length; ++i) {
            const child = column.children[i]
            if (child.visible && child.height > 0)
                names.push(child.objectName)
        }
        return names
    }

    function test_without_notices_only_the_fixed_rows_show() {
        const h = makeHome()
        compare(visibleRowNames(h.home), ["topGap", "statusRow", "shieldCard", "toggleRow", "separator1", "dnsRow",
                                          "networkRow", "separator2", "diagnosticsRow", "autoFixRow", "separator3",
                                          "settingsRow"])
        compare(findChild(findChild(h.home, "dnsRow"), "rowLabel").text, Localizer.text("dns") + ":")
        compare(findChild(findChild(h.home, "dnsRow"), "rowValue").text, "Quad9")
        compare(findChild(findChild(h.home, "networkRow"), "rowValue").text, "Default Safe")
        compare(findChild(findChild(h.home, "diagnosticsRow"), "rowLabel").text, Localizer.text("navDiagnostics") + "\u2026")
        verify(findChild(findChild(h.home, "diagnosticsRow"), "rowChevron").visible)
        verify(!findChild(findChild(h.home, "autoFixRow"), "rowChevron").visible)
        compare(findChild(findChild(h.home, "quitRow"), "rowShortcut").text, "Ctrl+Q")
        // Everything fits the panel without scrolling.
        const column = findChild(h.home, "panelRows")
        verify(column.height <= findChild(h.home, "panelScroll").height, "rows need " + column.height)
    }

    function test_states_drive_the_status_text_the_toggle_row_and_the_orb_data() {
        const states = [
            {state: "off", label: "protect", enabled: true, orbTaps: true, role: "textSecondary"},
            {state: "preparing", label: "protect", enabled: false, orbTaps: false, role: "statusWarning"},
            {state: "starting", label: "protect", enabled: false, orbTaps: false, role: "statusWarning"},
            {state: "on", label: "disconnect", enabled: true, orbTaps: true, role: "statusGood"},
            {state: "stopping", label: "protect", enabled: false, orbTaps: false, role: "statusWarning"},
            {state: "error", label: "protect", enabled: true, orbTaps: true, role: "statusError"}
        ]
        const rows = []
        for (const theme of ["dark", "light"])
            for (const row of states)
                rows.push(Object.assign({tag: row.state + " " + theme, theme: theme}, row))
        return rows
    }
    function test_states_drive_the_status_text_the_toggle_row_and_the_orb(data) {
        AppTheme.mode = data.theme
        const h = makeHome({engineState: data.state})
        const status = findChild(h.home, "statusText")
        compare(status.text, Localizer.text("panel_" + data.state))
        // The state's role in this theme's own palette, once the theme's fade is over.
        tryCompare(status, "color", AppTheme[data.theme][data.role], 1000)

        const toggleRow = findChild(h.home, "toggleRow")
        compare(findChild(toggleRow, "rowLabel").text, Localizer.text(data.label))
        compare(toggleRow.enabled, data.enabled)
        mouseClick(toggleRow)
        compare(h.toggles, data.enabled ? 1 : 0)

        mouseClick(findChild(h.home, "shieldOrb"))
        compare(h.toggles, (data.enabled ? 1 : 0) + (data.orbTaps ? 1 : 0))
    }

    function test_guidance_and_error_show_together_guidance_first() {
        const h = makeHome({engineState: "starting", pendingGuidance: "macosDnsApproval",
                            guidanceAction: "openSystemSettings", lastError: "the configuration is read-only"})
        const names = visibleRowNames(h.home)
        compare(names.slice(3, 7), ["toggleRow", "guidanceNotice", "errorNotice", "separator1"])
        const guidance = findChild(h.home, "guidanceNotice")
        compare(findChild(guidance, "noticeMessage").text, Localizer.text("macosDnsApproval"))
        compare(findChild(guidance, "noticeMessage").color, AppTheme.statusWarning)
        const action = findChild(guidance, "noticeAction")
        compare(action.text, Localizer.text("openSystemSettings"))
        mouseClick(action)
        compare(h.guidanceActions, 1)
        compare(h.toggles, 0)

        const error = findChild(h.home, "errorNotice")
        compare(findChild(error, "noticeMessage").text, "the configuration is read-only")
        compare(findChild(error, "noticeMessage").color, AppTheme.statusError)
        verify(!findChild(error, "noticeAction").visible)
    }

    function test_a_stored_key_as_error_shows_its_translation() {
        const h = makeHome({engineState: "off", lastError: "permissionDenied"})
        const message = findChild(findChild(h.home, "errorNotice"), "noticeMessage").text
        compare(message, Localizer.text("permissionDenied"))
        verify(message !== "permissionDenied")
    }

    function test_values_follow_the_holders_and_rows_open_their_routes() {
        const h = makeHome()
        h.home.providerName = "Cloudflare"
        h.home.networkName = "Turkey"
        compare(findChild(findChild(h.home, "dnsRow"), "rowValue").text, "Cloudflare")
        compare(findChild(findChild(h.home, "networkRow"), "rowValue").text, "Turkey")

        const opened = []
        h.home.openRoute.connect(name => opened.push(name))
        for (const row of ["dnsRow", "networkRow", "diagnosticsRow", "autoFixRow", "settingsRow"])
            mouseClick(findChild(h.home, row))
        compare(opened, ["/dns", "/profiles", "/diagnostics", "/autofix", "/settings"])

        let quits = 0
        h.home.quitRequested.connect(() => quits += 1)
        mouseClick(findChild(h.home, "quitRow"))
        compare(quits, 1)
        // The key itself belongs to the app around the panel (tested with the booted app).
    }

    function test_hovering_a_row_tints_it_unless_disabled() {
        const h = makeHome({engineState: "stopping"})
        const dnsRow = findChild(h.home, "dnsRow")
        mouseMove(dnsRow, 20, 5)
        tryVerify(() => dnsRow.hovered)
        compare(findChild(dnsRow, "rowBackground").color.a, 0.22, 0.01)
        const toggleRow = findChild(h.home, "toggleRow")
        mouseMove(toggleRow, 20, 5)
        tryVerify(() => !dnsRow.hovered)
        compare(findChild(toggleRow, "rowBackground").color, Qt.color("transparent"))
        compare(findChild(toggleRow, "rowLabel").color, AppTheme.textDimmed)
    }
}
