import QtQuick
import QtTest
import Halyard

TestCase {
    id: testCase
    name: "ShieldOrb"
    when: windowShown
    visible: true
    width: 200
    height: 200

    Component {
        id: orbComponent
        ShieldOrb {}
    }

    SignalSpy {
        id: tapSpy
        signalName: "tapped"
    }

    function test_taps_per_state_data() {
        return [
            {tag: "off", state: "off", taps: 1},
            {tag: "preparing", state: "preparing", taps: 0},
            {tag: "starting", state: "starting", taps: 0},
            {tag: "on", state: "on", taps: 1},
            {tag: "stopping", state: "stopping", taps: 0},
            {tag: "error", state: "error", taps: 1}
        ]
    }

    function test_taps_per_state(data) {
        const orb = createTemporaryObject(orbComponent, testCase, {engineState: data.state})
        tapSpy.clear()
        tapSpy.target = orb
        mouseClick(orb)
        compare(tapSpy.count, data.taps)
    }

    function test_the_clock_runs_while_shown_and_the_label_names_the_state() {
        const orb = createTemporaryObject(orbComponent, testCase, {engineState: "on"})
        verify(orb.animating)
        compare(orb.Accessible.name, "Protected")
        orb.visible = false
        verify(!orb.animating)
    }

    function cleanup() {
        AppTheme.mode = "system"
    }

    function test_accent_follows_state_and_theme_data() {
        const roles = {off: "accent", preparing: "statusWarning", starting: "statusWarning", on: "statusGood",
                       stopping: "statusWarning", error: "statusError"}
        const rows = []
        for (const theme of ["dark", "light"])
            for (const state in roles)
                rows.push({tag: state + " " + theme, state: state, theme: theme, role: roles[state]})
        return rows
    }

    function test_accent_follows_state_and_theme(data) {
        AppTheme.mode = data.theme
        const orb = createTemporaryObject(orbComponent, testCase, {engineState: data.state})
        // The painter and both shields draw in the state's role of this theme's palette.
        tryCompare(orb, "accent", AppTheme[data.theme][data.role], 1000)
        let painters = 0
        let shields = 0
        for (let i = 0; i < orb.children.length; ++i) {
            const child = orb.children[i]
            if (child.objectName === "orbPainter") {
                compare(child.accent, orb.accent)
                painters += 1
            } else if (child.filled !== undefined) {
                compare(child.color, orb.accent)
                shields += 1
            }
        }
        compare([painters, shields], [1, 2])
    }
}
