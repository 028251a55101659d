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

    function test_the_clock_runs_while_shown() {
        const orb = createTemporaryObject(orbComponent, testCase, {engineState: "on", reducedMotion: false})
        verify(orb.animating)
        orb.visible = false
        verify(!orb.animating)
    }

    // A screen reader hears what pressing the orb does, then where protection stands.
    function test_the_orb_is_named_by_its_action_data() {
        return [
            {tag: "off", state: "off", name: "Protect", description: "Off"},
            {tag: "on", state: "on", name: "Disconnect", description: "Protected"},
            {tag: "error", state: "error", name: "Protect", description: "Error"}
        ]
    }
    function test_the_orb_is_named_by_its_action(data) {
        const orb = createTemporaryObject(orbComponent, testCase, {engineState: data.state})
        compare(orb.Accessible.name, data.name)
        compare(orb.Accessible.description, data.description)
    }

    function child(orb, name) {
        for (let i = 0; i < orb.children.length; ++i)
            if (orb.children[i].objectName === name)
                return orb.children[i]
        return null
    }

    // The arc turns in every state; only protection and a change of state
    // pulse; the desktop's reduced motion stills both.
    function test_what_moves_in_each_state_data() {
        const rows = []
        for (const state of ["off", "preparing", "starting", "on", "stopping", "error"]) {
            const pulses = state !== "off" && state !== "error"
            rows.push({tag: state, state: state, reduced: false, turning: true, pulsing: pulses})
            rows.push({tag: state + " reduced motion", state: state, reduced: true, turning: false, pulsing: false})
        }
        return rows
    }

    function test_what_moves_in_each_state(data) {
        const orb = createTemporaryObject(orbComponent, testCase,
                                          {engineState: data.state, reducedMotion: data.reduced})
        compare(orb.turning, data.turning)
        compare(orb.pulsing, data.pulsing)
        compare(child(orb, "orbPulse0").visible, data.pulsing)
        compare(child(orb, "orbPulse1").visible, data.pulsing)
        const arc = child(orb, "orbArc")
        verify(arc.visible)
        if (data.turning) {
            // The arc goes round with the clock.
            const start = orb.progress
            tryVerify(() => orb.progress !== start, 2000)
            compare(arc.rotation, 360 * orb.progress)
        } else {
            wait(300)
            compare(orb.progress, 0)
            compare(arc.rotation, 0)
        }
    }

    function test_reduced_motion_stops_and_resumes_where_the_orb_stood() {
        const orb = createTemporaryObject(orbComponent, testCase, {engineState: "on", reducedMotion: false})
        tryVerify(() => orb.progress > 0.05, 2000)
        orb.reducedMotion = true
        verify(!orb.turning)
        const stood = orb.progress
        wait(300)
        compare(orb.progress, stood)
        compare(child(orb, "orbArc").rotation, 360 * stood)
        // Back on: it goes on from there rather than jumping to the start.
        orb.reducedMotion = false
        verify(orb.turning)
        tryVerify(() => orb.progress !== stood, 2000)
        verify(orb.progress > stood || orb.progress < 0.2)
    }

    // Two rings grow from half the radius to the edge and fade, half a period apart.
    function test_pulses_are_half_a_period_apart() {
        const orb = createTemporaryObject(orbComponent, testCase,
                                          {engineState: "on", reducedMotion: true, size: 100})
        orb.progress = 0.75
        const first = child(orb, "orbPulse0")
        const second = child(orb, "orbPulse1")
        // Its border, 1.5 wide, is drawn inside: the stroke's middle lies on the pulse's radius.
        fuzzyCompare(first.width - first.border.width, 2 * 0.86 * 50, 1e-6)
        fuzzyCompare(second.width - second.border.width, 2 * 0.62 * 50, 1e-6)
        fuzzyCompare(first.opacity, 0.0875, 1e-6)
        fuzzyCompare(second.opacity, 0.2625, 1e-6)
        compare(first.border.color, orb.accent)
        compare(first.radius, first.width / 2)
        // Centred on the orb (anchors keep them on whole pixels).
        fuzzyCompare(first.x + first.width / 2, 50, 1)
        fuzzyCompare(second.y + second.height / 2, 50, 1)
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
            if (child.objectName === "orbPainter" || child.objectName === "orbArc") {
                compare(child.accent, orb.accent)
                painters += 1
            } else if (child.filled !== undefined) {
                compare(child.color, orb.accent)
                shields += 1
            } else if (child.objectName.startsWith("orbPulse")) {
                compare(child.border.color, orb.accent)
            }
        }
        compare([painters, shields], [2, 2])
    }
}
