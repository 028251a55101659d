import QtQuick
import QtTest
import Halyard
import "screen_helpers.js" as H

// The auto-fix screen's content on its own, in the states a run goes through.
TestCase {
    id: testCase
    name: "AutoFixView"
    when: windowShown
    visible: true
    width: 420
    height: 900

    Component {
        id: viewComponent
        AutoFixView { width: 420; height: 900 }
    }

    SignalSpy { id: startSpy; signalName: "startRequested" }
    SignalSpy { id: againSpy; signalName: "runAgainRequested" }
    SignalSpy { id: doneSpy; signalName: "doneRequested" }

    function makeView(props) {
        startSpy.clear()
        const view = viewComponent.createObject(testCase, props || {})
        verify(view)
        startSpy.target = view
        againSpy.target = view
        doneSpy.target = view
        againSpy.clear()
        doneSpy.clear()
        // Columns and rows place their children at the next polish.
        waitForRendering(view)
        return view
    }

    function marks(view) {
        const phases = ["detecting", "baseline", "scoring", "selecting", "applying", "retesting"]
        return H.map(phases, p => H.findChild(H.findChild(view, "phase_" + p), "phaseMark").kind)
    }

    function test_opening_starts_a_run_only_from_idle_data() {
        return [{tag: "idle", phase: "idle", starts: 1}, {tag: "running", phase: "scoring", starts: 0},
                {tag: "finished", phase: "failed", starts: 0}]
    }

    function test_opening_starts_a_run_only_from_idle(data) {
        const view = makeView({phase: data.phase})
        wait(50)
        compare(startSpy.count, data.starts)
        view.destroy()
    }

    function test_checklist_marks() {
        const view = makeView({phase: "applying"})
        compare(marks(view), ["done", "done", "done", "done", "active", "pending"])
        compare(H.findChild(view, "phaseTitle").text, Localizer.text("autofixApplying"))
        verify(!H.findChild(view, "resultCard").visible)
        view.phase = "failed"
        compare(marks(view), ["done", "done", "done", "done", "done", "done"])
        verify(H.findChild(view, "resultCard").visible)
        view.destroy()
    }

    function test_outcome_rows_data() {
        return [
            {tag: "success with scores", phase: "success", hasScores: true, baseline: 45, final: 5,
             message: "", scoreColor: "statusGood", messageText: ""},
            {tag: "no better", phase: "partial", hasScores: true, baseline: 40, final: 40,
             message: "autofixNoProfileWorked", scoreColor: "textSecondary",
             messageText: Localizer.text("autofixNoProfileWorked")},
            {tag: "failed before its baseline", phase: "failed", hasScores: false, baseline: -1, final: -1,
             message: "connection refused", scoreColor: "", messageText: "connection refused"}
        ]
    }

    function test_outcome_rows(data) {
        const view = makeView({phase: data.phase, hasScores: data.hasScores, baselineScore: data.baseline,
                               finalScore: data.final, message: data.message, hasApplied: data.phase === "success",
                               appliedName: "Cloudflare DoH"})
        compare(H.findChild(view, "scoreRow").visible, data.hasScores)
        if (data.hasScores) {
            compare(H.findChild(view, "scoreChange").text, "\u200E" + data.baseline + " → " + data.final)
            compare(H.findChild(view, "scoreChange").color, AppTheme[data.scoreColor])
        }
        compare(H.findChild(view, "appliedRow").visible, data.phase === "success")
        compare(H.findChild(view, "outcomeMessage").visible, data.messageText.length > 0)
        compare(H.findChild(view, "outcomeMessage").text, data.messageText)
        verify(!H.findChild(view, "systemNote").visible)
        // The transport the system uses is said with its host.
        view.systemNoteKey = "autofixSystemDotBlocked"
        view.systemDotHost = "dns.quad9.net"
        verify(H.findChild(view, "systemNote").visible)
        compare(H.findChild(view, "systemNote").text, Localizer.text("autofixSystemDotBlocked", ["dns.quad9.net"]))
        view.destroy()
    }

    function test_pills_list_passes_then_failures_and_nothing_else() {
        const r = (id, status) => ({id: id, titleKey: "test_" + id, status: status})
        const view = makeView({phase: "retesting",
                               results: [r("doh", "fail"), r("ipv4", "pass"), r("udp", "warn"), r("quic", "skipped"),
                                         r("ipv6", "pass")]})
        const flow = H.findChild(view, "checksCard")
        const names = []
        const walk = item => {
            if (item.objectName.startsWith("pass_") || item.objectName.startsWith("fail_"))
                names.push(item.objectName)
            for (let i = 0; i < item.children.length; ++i)
                walk(item.children[i])
        }
        walk(flow)
        compare(names, ["pass_ipv4", "pass_ipv6", "fail_doh"])
        view.destroy()
    }

    function test_attempts_and_the_two_buttons() {
        const view = makeView({phase: "success", attempts: [
            {profileName: "Quad9 DoH", score: 64, success: false},
            {profileName: "Cloudflare DoH", score: 100, success: true}]})
        const first = H.findChild(view, "attempt_0")
        compare(first.value, "64%")
        compare(first.tone, "warning")
        compare(H.findChild(view, "attempt_1").tone, "good")
        mouseClick(H.findChild(view, "runAgain"))
        H.findChild(view, "autoFixDone").forceActiveFocus()
        keyClick(Qt.Key_Return)
        compare(againSpy.count, 1)
        compare(doneSpy.count, 1)
        view.destroy()
    }
}
