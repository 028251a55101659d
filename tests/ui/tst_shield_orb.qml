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

    function test_accent_follows_state_and_theme() {
        const orb = createTemporaryObject(orbComponent, testCase, {engineState: "starting"})
        AppTheme.mode = "dark"
        compare(orb.accent, Qt.color("#FFFFB23F"))
        AppTheme.mode = "light"
        compare(orb.accent, Qt.color("#FFD97706"))
        AppTheme.mode = "system"
    }
}
