import QtQuick
import QtTest
import Halyard
import Halyard.Core

// The home panel against stand-ins with the members it reads of the three
// holders, so every engine state can be set directly.
TestCase {
    id: testCase
    name: "PanelHome"
    when: windowShown
    visible: true
    width: 272
    height: 428

    component FakeEngine: QtObject {
        property string state: "off"
        property string pendingGuidance: ""
        property string lastError: ""
        property int toggles: 0
        property int guidanceActions: 0
        function requestToggle() { toggles += 1 }
        function requestGuidanceAction() { guidanceActions += 1 }
    }
    component FakeDns: QtObject { property string providerName: "Quad9" }
    component FakeProfiles: QtObject { property var active: ({id: "default_safe", name: "Default Safe"}) }

    Component { id: engineComponent; FakeEngine {} }
    Component { id: dnsComponent; FakeDns {} }
    Component { id: profilesComponent; FakeProfiles {} }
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

    function makeHome(engineProps) {
        const engine = createTemporaryObject(engineComponent, testCase, engineProps || {})
        const dns = createTemporaryObject(dnsComponent, testCase)
        const profiles = createTemporaryObject(profilesComponent, testCase)
        const home = createTemporaryObject(homeComponent, testCase, {engine: engine, dnsSettings: dns, profiles: profiles})
        verify(home)
        return {home: home, engine: engine, dns: dns, profiles: profiles}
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
                                          "settingsRow", "separator4", "quitRow", "bottomGap"])
        compare(findChild(findChild(h.home, "dnsRow"), "rowLabel").text, Localizer.text("dns") + ":")
        compare(findChild(findChild(h.home, "dnsRow"), "rowValue").text, "Quad9")
        compare(findChild(findChild(h.home, "networkRow"), "rowValue").text, "Default Safe")
        compare(findChild(findChild(h.home, "diagnosticsRow"), "rowLabel").text, Localizer.text("navDiagnostics") + "\u2026")
        verify(findChild(findChild(h.home, "diagnosticsRow"), "rowChevron").visible)
        verify(!findChild(findChild(h.home, "autoFixRow"), "rowChevron").visible)
        compare(findChild(findChild(h.home, "quitRow"), "rowShortcut").text, "Ctrl+Q")
        // Everything fits the panel without scrolling.
        const column = findChild(h.home, "panelRows")
        verify(column.height <= h.home.height, "rows need " + column.height)
    }

    function test_states_drive_the_status_text_the_toggle_row_and_the_orb_data() {
        return [
            {tag: "off", state: "off", label: "protect", enabled: true, orbTaps: true, colour: ""},
            {tag: "preparing", state: "preparing", label: "protect", enabled: true, orbTaps: false, colour: "#ffffb23f"},
            {tag: "starting", state: "starting", label: "protect", enabled: true, orbTaps: false, colour: "#ffffb23f"},
            {tag: "on", state: "on", label: "disconnect", enabled: true, orbTaps: true, colour: "#ff00f5a0"},
            {tag: "stopping", state: "stopping", label: "protect", enabled: false, orbTaps: false, colour: "#ffffb23f"},
            {tag: "error", state: "error", label: "protect", enabled: true, orbTaps: true, colour: "#ffff3f5f"}
        ]
    }
    function test_states_drive_the_status_text_the_toggle_row_and_the_orb(data) {
        const h = makeHome({state: data.state})
        const status = findChild(h.home, "statusText")
        compare(status.text, Localizer.text("panel_" + data.state))
        if (data.colour !== "")
            compare(status.color, Qt.color(data.colour))
        else
            compare(status.color, AppTheme.textSecondary)

        const toggleRow = findChild(h.home, "toggleRow")
        compare(findChild(toggleRow, "rowLabel").text, Localizer.text(data.label))
        compare(toggleRow.enabled, data.enabled)
        mouseClick(toggleRow)
        compare(h.engine.toggles, data.enabled ? 1 : 0)

        mouseClick(findChild(h.home, "shieldOrb"))
        compare(h.engine.toggles, (data.enabled ? 1 : 0) + (data.orbTaps ? 1 : 0))
    }

    function test_guidance_and_error_show_together_guidance_first() {
        const h = makeHome({state: "starting", pendingGuidance: "macosDnsApproval",
                            lastError: "the configuration is read-only"})
        const names = visibleRowNames(h.home)
        compare(names.slice(3, 7), ["toggleRow", "guidanceNotice", "errorNotice", "separator1"])
        const guidance = findChild(h.home, "guidanceNotice")
        compare(findChild(guidance, "noticeMessage").text, Localizer.text("macosDnsApproval"))
        compare(findChild(guidance, "noticeMessage").color, Qt.color("#FFFFB23F"))
        const action = findChild(guidance, "noticeAction")
        compare(action.text, Localizer.text("openSystemSettings"))
        mouseClick(action)
        compare(h.engine.guidanceActions, 1)
        compare(h.engine.toggles, 0)

        const error = findChild(h.home, "errorNotice")
        compare(findChild(error, "noticeMessage").text, "the configuration is read-only")
        compare(findChild(error, "noticeMessage").color, Qt.color("#FFFF3F5F"))
        verify(!findChild(error, "noticeAction").visible)
    }

    function test_a_stored_key_as_error_shows_its_translation() {
        const h = makeHome({state: "off", lastError: "permissionDenied"})
        const message = findChild(findChild(h.home, "errorNotice"), "noticeMessage").text
        compare(message, Localizer.text("permissionDenied"))
        verify(message !== "permissionDenied")
    }

    function test_values_follow_the_holders_and_rows_open_their_routes() {
        const h = makeHome()
        h.dns.providerName = "Cloudflare"
        h.profiles.active = {id: "turkey", name: "Turkey"}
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
        // The shortcut is a label: the key itself does nothing here.
        keyClick(Qt.Key_Q, Qt.ControlModifier)
        compare(quits, 1)
    }

    function test_hovering_a_row_tints_it_unless_disabled() {
        const h = makeHome({state: "stopping"})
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
