import QtQuick
import QtTest
import Halyard
import "screen_helpers.js" as H

// The DNS screen's content on its own, handed what the holders would say, so
// every combination of engine, mode and results can be set directly.
TestCase {
    id: testCase
    name: "DnsView"
    when: windowShown
    visible: true
    width: 420
    height: 900

    readonly property var catalogue: [
        {id: "quad9", name: "Quad9", descriptionKey: "dnsProviderQuad9", privacyUrl: "https://quad9.example/p"},
        {id: "cloudflare", name: "Cloudflare", descriptionKey: "dnsProviderCloudflare", privacyUrl: ""},
        {id: "google", name: "Google", descriptionKey: "dnsProviderGoogle", privacyUrl: ""}
    ]

    function bench(id, name, ok, latency) {
        return {provider: {id: id, name: name}, ok: ok, latencyMs: latency}
    }

    Component {
        id: viewComponent
        DnsView { width: 420; height: 900 }
    }

    SignalSpy { id: modeSpy; signalName: "modeChosen" }
    SignalSpy { id: providerSpy; signalName: "providerChosen" }
    SignalSpy { id: customSpy; signalName: "customSubmitted" }
    SignalSpy { id: measureSpy; signalName: "measureRequested" }
    SignalSpy { id: testSpy; signalName: "testRequested" }
    SignalSpy { id: fastestSpy; signalName: "fastestRequested" }

    function makeView(props) {
        const view = createTemporaryObject(viewComponent, testCase,
                                           Object.assign({catalogue: testCase.catalogue, providerId: "quad9",
                                                          providerName: "Quad9"}, props))
        verify(view)
        // Columns and rows place their children at the next polish.
        waitForRendering(view)
        for (const spy of [modeSpy, providerSpy, customSpy, measureSpy, testSpy, fastestSpy]) {
            spy.clear()
            spy.target = view
        }
        return view
    }

    function shown(view, name) {
        const item = H.findChild(view, name)
        verify(item, name + " exists")
        return H.shown(item, view)
    }

    function test_sections_follow_the_engine_and_the_mode_data() {
        return [
            {tag: "desktop, system", filters: false, mode: "system", resolvers: true},
            {tag: "desktop, custom", filters: false, mode: "custom", resolvers: true},
            {tag: "desktop, doh", filters: false, mode: "doh", resolvers: true},
            {tag: "filtering, system", filters: true, mode: "system", resolvers: false},
            {tag: "filtering, custom", filters: true, mode: "custom", resolvers: false},
            {tag: "filtering, doh", filters: true, mode: "doh", resolvers: true},
            {tag: "filtering, dot", filters: true, mode: "dot", resolvers: true}
        ]
    }

    function test_sections_follow_the_engine_and_the_mode(data) {
        const view = makeView({filtersQueries: data.filters, mode: data.mode})
        compare(shown(view, "modeCard"), data.filters)
        compare(shown(view, "optionsCard"), data.filters)
        compare(shown(view, "speedCard"), data.resolvers)
        compare(shown(view, "resolverCard"), data.resolvers)
        compare(shown(view, "customCard"), data.mode === "custom")
        compare(shown(view, "testCard"), true)
        compare(shown(view, "privacyPolicyLink"), data.mode !== "custom")
        // The DoH limit of the system resolver is said only where it applies.
        if (data.mode === "custom")
            compare(shown(view, "customDohLimit"), !data.filters)
    }

    // "Encrypted" only while it is so.
    function test_the_privacy_notice_says_what_is_true_data() {
        return [
            {tag: "protected", isProtected: true, mode: "doh", key: "dnsPrivacyNotice"},
            {tag: "protected, custom", isProtected: true, mode: "custom", key: "dnsPrivacyNotice"},
            {tag: "protected, system DNS", isProtected: true, mode: "system", key: "dnsPrivacyNoticeSystem"},
            {tag: "off", isProtected: false, mode: "doh", key: "dnsPrivacyNoticeOff"},
        ]
    }
    function test_the_privacy_notice_says_what_is_true(data) {
        const view = makeView({isProtected: data.isProtected, mode: data.mode})
        compare(H.findChild(view, "privacyNotice").message, Localizer.text(data.key))
    }

    // A custom resolver the holder refused says why, as an alert, where it
    // was typed; nothing is said before a Save.
    function test_a_refused_custom_resolver_says_why() {
        const view = makeView({mode: "custom"})
        verify(!shown(view, "customProblem"))
        view.customProblem = "customDohUrlInvalid"
        waitForRendering(view)
        const problem = H.findChild(view, "customProblem")
        verify(shown(view, "customProblem"))
        compare(problem.text, Localizer.text("customDohUrlInvalid"))
        compare(problem.Accessible.role, Accessible.AlertMessage)
    }

    function test_mode_rows_select_and_choose() {
        const view = makeView({filtersQueries: true, mode: "dot"})
        verify(H.findChild(view, "mode_dot").selected)
        verify(!H.findChild(view, "mode_doh").selected)
        compare(H.findChild(view, "mode_custom").title, Localizer.text("dnsModeCustom"))
        compare(H.findChild(view, "mode_custom").subtitle, Localizer.text("dnsModeCustomDescription"))
        mouseClick(H.findChild(view, "mode_custom"))
        compare(modeSpy.count, 1)
        compare(modeSpy.signalArguments[0][0], "custom")
    }

    function test_before_any_benchmark_only_the_text_and_the_measure_button() {
        const view = makeView()
        verify(shown(view, "measureButton"))
        verify(!shown(view, "fastestButton"))
        verify(!H.findChild(view, "benchmark_quad9"))
    }

    function test_benchmark_rows_mark_the_fastest_and_the_unreachable() {
        const view = makeView({benchmarks: [bench("cloudflare", "Cloudflare", true, 12),
                                            bench("quad9", "Quad9", true, 31),
                                            bench("google", "Google", false, -1)]})
        const rows = ["cloudflare", "quad9", "google"].map(id => H.findChild(view, "benchmark_" + id))
        compare(rows.map(r => H.findChild(r, "benchmarkIcon").name), ["emoji_events", "circle", "highlight_off"])
        compare(H.findChild(rows[0], "benchmarkIcon").color, AppTheme.statusGood)
        compare(H.findChild(rows[2], "benchmarkIcon").color, AppTheme.statusError)
        compare(rows.map(r => H.findChild(r, "benchmarkLatency").text), ["12 ms", "31 ms", Localizer.text("unreachable")])
        verify(shown(view, "fastestButton"))
        // The resolver rows carry the reachable latencies as pills.
        const pill = r => H.findChild(H.findChild(view, "resolver_" + r), "resolverLatency")
        verify(pill("cloudflare").visible)
        compare(H.findChild(pill("cloudflare"), "pillLabel").text, "12 ms")
        verify(!pill("google").visible)
        mouseClick(H.findChild(view, "fastestButton"))
        compare(fastestSpy.count, 1)
    }

    function test_all_unreachable_shows_no_trophy_and_no_fastest() {
        const ids = ["quad9", "cloudflare", "google"]
        const view = makeView({benchmarks: H.map(ids, id => bench(id, id, false, -1))})
        for (const id of ["quad9", "cloudflare", "google"]) {
            const row = H.findChild(view, "benchmark_" + id)
            compare(H.findChild(row, "benchmarkIcon").name, "highlight_off")
            compare(H.findChild(row, "benchmarkLatency").text, Localizer.text("unreachable"))
        }
        verify(!shown(view, "fastestButton"))
    }

    function test_busy_buttons_take_no_press() {
        const view = makeView({benchmarking: true, testing: true})
        for (const name of ["measureButton", "testButton"]) {
            const button = H.findChild(view, name)
            verify(!button.hasAction, name)
            verify(H.findChild(button, "actionButtonSpinner").visible, name)
            mouseClick(button)
            button.forceActiveFocus()
            keyClick(Qt.Key_Return)
        }
        compare(measureSpy.count, 0)
        compare(testSpy.count, 0)
        view.benchmarking = false
        mouseClick(H.findChild(view, "measureButton"))
        compare(measureSpy.count, 1)
    }

    function test_resolver_rows_choose_by_click_and_keyboard() {
        const view = makeView()
        verify(H.findChild(view, "resolver_quad9").selected)
        compare(H.findChild(view, "resolver_google").subtitle, Localizer.text("dnsProviderGoogle"))
        mouseClick(H.findChild(view, "resolver_cloudflare"))
        H.findChild(view, "resolver_google").forceActiveFocus()
        keyClick(Qt.Key_Space)
        compare(providerSpy.count, 2)
        compare(providerSpy.signalArguments.map(a => a[0]), ["cloudflare", "google"])
    }

    function test_an_unknown_stored_resolver_selects_no_row() {
        const view = makeView({providerId: "gone"})
        for (const id of ["quad9", "cloudflare", "google"])
            verify(!H.findChild(view, "resolver_" + id).selected)
    }

    function test_custom_fields_submit_alone_or_together() {
        const view = makeView({mode: "custom", customDohUrl: "https://stored.example/dns-query",
                               customDotHost: "dot.stored.example"})
        const doh = H.findChild(view, "customDohInput")
        const dot = H.findChild(view, "customDotInput")
        compare(doh.text, "https://stored.example/dns-query")
        // Later changes of the settings do not refill what is typed.
        view.customDotHost = "elsewhere.example"
        compare(dot.text, "dot.stored.example")
        dot.forceActiveFocus()
        dot.selectAll()
        for (const ch of "  dns.new.example ")
            keyClick(ch)
        keyClick(Qt.Key_Return)
        compare(customSpy.count, 1)
        compare(customSpy.signalArguments[0][0], undefined)
        compare(customSpy.signalArguments[0][1], "dns.new.example")
        mouseClick(H.findChild(view, "saveResolver"))
        compare(customSpy.count, 2)
        compare(customSpy.signalArguments[1][0], "https://stored.example/dns-query")
        compare(customSpy.signalArguments[1][1], "dns.new.example")
    }

    function test_test_result_texts_data() {
        return [
            {tag: "ok", answer: {ok: true, latencyMs: 23, transport: "doh", error: ""}, icon: "check_circle",
             text: Localizer.text("dnsTestOk", ["23", "DOH"])},
            {tag: "failed with a reason", answer: {ok: false, latencyMs: 0, transport: "doh", error: "timed out"},
             icon: "highlight_off", text: Localizer.text("dnsTestFailed", ["timed out"])},
            {tag: "failed without a reason", answer: {ok: false, latencyMs: 0, transport: "doh", error: ""},
             icon: "highlight_off", text: Localizer.text("dnsTestFailed", ["-"])}
        ]
    }

    function test_test_result_texts(data) {
        const view = makeView({hasLastTest: true, lastTest: data.answer})
        verify(shown(view, "testResult"))
        compare(H.findChild(view, "testResultIcon").name, data.icon)
        compare(H.findChild(view, "testResultText").text, data.text)
    }

    function test_no_result_row_before_the_first_test() {
        const view = makeView()
        verify(!shown(view, "testResult"))
    }

    function test_fastest_switch_is_announced_in_a_snack_bar() {
        const view = makeView()
        view.showSwitched("Cloudflare")
        verify(view.snackBar.showing)
        compare(view.snackBar.message, Localizer.text("resolverSwitched", ["Cloudflare"]))
        compare(view.snackBar.duration, 4000)
    }
}
