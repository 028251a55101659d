import QtQuick
import QtTest
import Halyard
import "screen_helpers.js" as H

// The diagnostics screen's content on its own, handed reports as the holder
// would publish them.
TestCase {
    id: testCase
    name: "DiagnosticsView"
    when: windowShown
    visible: true
    width: 420
    height: 900

    Component {
        id: viewComponent
        DiagnosticsView { width: 420; height: 900 }
    }

    SignalSpy { id: runSpy; signalName: "runRequested" }
    SignalSpy { id: cancelSpy; signalName: "cancelRequested" }
    SignalSpy { id: copySpy; signalName: "copyRequested" }
    SignalSpy { id: autoFixSpy; signalName: "autoFixRequested" }

    function result(id, category, status, detail, latency) {
        return {id: id, titleKey: "test_" + id, category: category, status: status, detail: detail || "",
                latencyMs: latency === undefined ? -1 : latency, hasLatency: latency !== undefined}
    }

    // Eleven passes and three warnings, or that with failures in place of passes.
    function report(fails) {
        const ids = ["internet_reachability", "ipv4", "ipv6", "captive_portal", "latency", "dns_resolution", "doh",
                     "dot", "dns_hijack", "https_reachability", "tls_handshake", "quic", "websocket", "udp"]
        const categories = ["connectivity", "connectivity", "connectivity", "connectivity", "connectivity", "dns",
                            "dns", "dns", "dns", "transport", "transport", "transport", "transport", "transport"]
        return ids.map((id, i) => result(id, categories[i], i < fails ? "fail" : i >= 11 ? "warn" : "pass"))
    }

    function makeView(props) {
        const view = createTemporaryObject(viewComponent, testCase, props || {})
        verify(view)
        // Columns and rows place their children at the next polish.
        waitForRendering(view)
        for (const spy of [runSpy, cancelSpy, copySpy, autoFixSpy]) {
            spy.clear()
            spy.target = view
        }
        return view
    }

    function shown(view, name) {
        const item = H.findChild(view, name)
        return item !== null && H.shown(item, view)
    }

    function test_before_any_run() {
        const view = makeView()
        verify(!shown(view, "copyReport"))
        compare(H.findChild(view, "scoreSummary").text, Localizer.text("noDiagnosticsYet"))
        verify(shown(view, "diagnosticsIntro"))
        // No run, no score and no level: an empty ring, no number, no pill.
        const gauge = H.findChild(view, "scoreGauge")
        compare(gauge.sweepAngle, 0)
        verify(!H.findChild(gauge, "gaugeNumber").visible)
        verify(!shown(view, "levelPill"))
        verify(gauge.Accessible.ignored)
        verify(!shown(view, "allClearCard"))
        verify(!shown(view, "autoFixOffer"))
        verify(!shown(view, "cancelButton"))
    }

    function test_during_a_run() {
        const view = makeView({running: true, results: report(0).map(r => Object.assign(r, {status: "running"}))})
        const gauge = H.findChild(view, "scoreGauge")
        verify(gauge.running)
        verify(H.findChild(gauge, "gaugeWave").visible)
        verify(!H.findChild(gauge, "gaugeNumber").visible)
        compare(H.findChild(view, "runButton").label, Localizer.text("runningTests"))
        verify(shown(view, "cancelButton"))
        verify(!shown(view, "allClearCard"))
        verify(!shown(view, "autoFixOffer"))
        // The run button stays pressable; the holder ignores a second start.
        mouseClick(H.findChild(view, "runButton"))
        compare(runSpy.count, 1)
        mouseClick(H.findChild(view, "cancelButton"))
        compare(cancelSpy.count, 1)
    }

    function test_outcomes_data() {
        return [
            {tag: "11 passes, 3 warnings", fails: 0, score: 6, level: "none", allClear: true, offer: false},
            {tag: "one failure", fails: 1, score: 35, level: "moderate", allClear: false, offer: true},
            {tag: "three failures", fails: 3, score: 70, level: "high", allClear: false, offer: true}
        ]
    }

    function test_outcomes(data) {
        const results = report(data.fails)
        const passes = results.filter(r => r.status === "pass").length
        const view = makeView({hasReport: true, results: results, score: data.score, level: data.level,
                               passCount: passes, failCount: data.fails})
        compare(shown(view, "allClearCard"), data.allClear)
        compare(shown(view, "autoFixOffer"), data.offer)
        verify(shown(view, "copyReport"))
        verify(!shown(view, "diagnosticsIntro"))
        compare(H.findChild(view, "scoreSummary").text,
                Localizer.text("scoreSummary", [String(data.score), String(passes), "14"]))
        const gauge = H.findChild(view, "scoreGauge")
        compare(gauge.levelColor, AppTheme.levelColor(data.level))
        // A run's score and level show, and a screen reader reads the score as the gauge's value.
        verify(shown(view, "levelPill"))
        verify(H.findChild(gauge, "gaugeNumber").visible)
        verify(!gauge.Accessible.ignored)
        compare(gauge.value, data.score)
        if (data.offer) {
            compare(H.findChild(view, "autoFixOffer").label,
                    Localizer.plural("fixIssuesWithAutoFix", data.fails, [String(data.fails)]))
            mouseClick(H.findChild(view, "autoFixOffer"))
            compare(autoFixSpy.count, 1)
        }
    }

    function test_results_by_category_in_order() {
        const view = makeView({hasReport: true, results: [result("doh", "dns", "pass"), result("udp", "transport", "warn"),
                                                          result("ipv4", "connectivity", "pass")]})
        const column = H.findChild(view, "category_connectivity").parent
        const order = []
        for (let i = 0; i < column.children.length; ++i) {
            const name = column.children[i].objectName
            if (name.startsWith("category_") && column.children[i].visible)
                order.push(name)
        }
        compare(order, ["category_connectivity", "category_dns", "category_transport"])
    }

    function test_result_rows_data() {
        return [
            {tag: "detail key", result: result("udp", "transport", "fail", "detailNoRoute"), icon: "close",
             color: "signalBad", detail: Localizer.text("detailNoRoute"), latency: "",
             spoken: "UDP (STUN): failed, " + Localizer.text("detailNoRoute")},
            {tag: "literal detail", result: result("https_reachability", "transport", "warn", "HTTP 503", 48),
             icon: "priority_high", color: "signalWarning", detail: "HTTP 503", latency: "48 ms",
             spoken: "HTTPS reachability: warning, HTTP 503, 48 ms"},
            {tag: "skipped", result: result("websocket", "transport", "skipped"), icon: "remove",
             color: "signalIdle", detail: "", latency: "", spoken: "WebSocket: skipped"},
            {tag: "pass", result: result("ipv4", "connectivity", "pass", "", 12), icon: "check",
             color: "signalGood", detail: "", latency: "12 ms", spoken: "IPv4 address: passed, 12 ms"},
            // The probe's detail is its time: said once.
            {tag: "detail is the latency", result: result("internet_reachability", "connectivity", "pass", "6 ms", 6),
             icon: "check", color: "signalGood", detail: "6 ms", latency: "6 ms",
             spoken: "Internet reachability: passed, 6 ms"}
        ]
    }

    function test_result_rows(data) {
        const view = makeView({hasReport: true, results: [data.result]})
        const row = H.findChild(view, "result_" + data.result.id)
        verify(row)
        compare(H.findChild(row, "statusIcon").name, data.icon)
        compare(H.findChild(row, "statusIcon").color, AppTheme[data.color])
        compare(H.findChild(row, "detailText").text, data.detail)
        compare(H.findChild(row, "latencyText").text, data.latency)
        compare(row.Accessible.name, data.spoken)
    }

    function test_pulling_past_the_top_runs_again() {
        const view = makeView({hasReport: true, results: report(0), passCount: 11})
        const body = view.scroller
        // Two wheel notches up while already at the top.
        mouseWheel(body, body.width / 2, body.height / 2, 0, 120)
        mouseWheel(body, body.width / 2, body.height / 2, 0, 120)
        compare(runSpy.count, 1)
        verify(view.refreshing)
        view.running = true
        view.running = false
        verify(!view.refreshing)
        // Wheeling down still scrolls the list: the pull only listens at the top.
        mouseWheel(body, body.width / 2, body.height / 2, 0, -120)
        tryVerify(() => body.contentY > -body.topMargin, 2000, "the wheel scrolled the list")
        body.contentY = -body.topMargin
        // A drag that pulls the list down far enough does the same.
        mouseDrag(body, body.width / 2, 80, 0, 260, Qt.LeftButton, Qt.NoModifier, 20)
        tryCompare(runSpy, "count", 2)
    }

    function test_copy_is_announced() {
        const view = makeView({hasReport: true, results: report(0)})
        mouseClick(H.findChild(view, "copyReport"))
        compare(copySpy.count, 1)
        view.showCopied()
        compare(view.snackBar.message, Localizer.text("reportCopied"))
    }
}
