import QtQuick
import QtTest
import Halyard
import "screen_helpers.js" as H

// The profiles screen's content on its own, handed the catalogue, the active
// profile and the history as the holders would.
TestCase {
    id: testCase
    name: "ProfilesView"
    when: windowShown
    visible: true
    width: 420
    height: 900

    readonly property var catalogue: [
        {id: "default", name: "Default Safe", country: "", descriptionKey: "profileDefaultDescription", mode: "doh", resolver: "quad9"},
        {id: "cloudflare_dot", name: "Cloudflare DoT", country: "", descriptionKey: "profileCloudflareDotDescription", mode: "dot", resolver: "cloudflare"},
        {id: "tr_cloudflare_doh", name: "Türkiye", country: "TR", descriptionKey: "profileTurkeyDescription", mode: "doh", resolver: "cloudflare"},
        {id: "system_fallback", name: "Network resolver", country: "", descriptionKey: "profileSystemFallbackDescription", mode: "system", resolver: "quad9"}
    ]
    readonly property var resolvers: [{id: "quad9", name: "Quad9"}, {id: "cloudflare", name: "Cloudflare"}]

    Component {
        id: viewComponent
        ProfilesView { width: 420; height: 900 }
    }

    SignalSpy { id: applySpy; signalName: "applyRequested" }
    SignalSpy { id: forgetSpy; signalName: "forgetRequested" }
    SignalSpy { id: autoSpy; signalName: "autoProfileToggled" }

    function makeView(props) {
        const view = createTemporaryObject(viewComponent, testCase,
                                           Object.assign({profiles: catalogue, active: catalogue[0], resolvers: resolvers,
                                                          recommendedId: "tr_cloudflare_doh"}, props || {}))
        verify(view)
        // Columns and rows place their children at the next polish.
        waitForRendering(view)
        for (const spy of [applySpy, forgetSpy, autoSpy]) {
            spy.clear()
            spy.target = view
        }
        return view
    }

    function test_active_card_names_mode_and_resolver() {
        const view = makeView({active: catalogue[1]})
        compare(H.findChild(view, "activeName").text, "Cloudflare DoT")
        compare(H.findChild(H.findChild(view, "modePill"), "pillLabel").text, "DOT")
        compare(H.findChild(H.findChild(view, "resolverPill"), "pillLabel").text, "Cloudflare")
        verify(!H.findChild(view, "pinnedPill").visible)
    }

    function test_tiles_mark_active_and_recommended() {
        const view = makeView()
        const active = H.findChild(view, "profile_default")
        compare(H.findChild(active, "tileTrailing").name, "check_circle")
        verify(H.findChild(H.findChild(view, "profile_tr_cloudflare_doh"), "recommendedPill").visible)
        verify(!H.findChild(active, "recommendedPill").visible)
        // The active tile does nothing, by click or by keyboard.
        mouseClick(active)
        compare(applySpy.count, 0)
        // Another one applies itself.
        const other = H.findChild(view, "profile_cloudflare_dot")
        mouseClick(other)
        other.forceActiveFocus()
        keyClick(Qt.Key_Return)
        compare(applySpy.count, 2)
        compare(applySpy.signalArguments[0][0].id, "cloudflare_dot")
        view.showApplied("Cloudflare DoT")
        compare(view.snackBar.message, Localizer.text("profileApplied", ["Cloudflare DoT"]))
    }

    // The network's own resolver is unencrypted: applied only once confirmed,
    // and a Cancel (or Escape) applies nothing.
    function test_an_unencrypted_profile_is_confirmed_first() {
        const view = makeView()
        const tile = H.findChild(view, "profile_system_fallback")
        const dialog = H.findChild(view, "unencryptedDialog")
        for (const button of ["dialogReject", "dialogAccept"]) {
            mouseClick(tile)
            tryVerify(() => dialog.opened)
            compare(applySpy.count, 0)
            mouseClick(H.findChild(dialog.footer, button))
            tryVerify(() => !dialog.visible)
        }
        compare(applySpy.count, 1)
        compare(applySpy.signalArguments[0][0].id, "system_fallback")
    }

    function test_applied_by_hand_shows_pinned() {
        const view = makeView()
        view.active = catalogue[1]
        view.pinned = true
        verify(H.findChild(view, "pinnedPill").visible)
        compare(H.findChild(H.findChild(view, "profile_cloudflare_dot"), "tileTrailing").name, "check_circle")
    }

    function test_network_card_data() {
        return [
            {tag: "nothing learned", remembered: false, transport: "wifi", country: "", pill: Localizer.text("transportWifi"),
             memory: Localizer.text("networkNotLearned")},
            {tag: "remembered", remembered: true, transport: "ethernet", country: "TR",
             pill: Localizer.text("transportEthernet") + " · TR", memory: Localizer.text("networkRemembers", ["Türkiye"])},
            {tag: "odd transport", remembered: false, transport: "bluetooth", country: "", pill: Localizer.text("transportUnknown"),
             memory: Localizer.text("networkNotLearned")}
        ]
    }

    function test_network_card(data) {
        const view = makeView({hasRemembered: data.remembered, rememberedName: "Türkiye", transport: data.transport,
                               country: data.country})
        compare(H.findChild(H.findChild(view, "networkPill"), "pillLabel").text, data.pill)
        compare(H.findChild(view, "networkMemory").text, data.memory)
        const forget = H.findChild(view, "forgetNetwork")
        compare(forget.visible, data.remembered)
        if (data.remembered) {
            mouseClick(forget)
            compare(forgetSpy.count, 1)
        }
    }

    function test_only_the_eight_newest_attempts() {
        const history = []
        for (let i = 0; i < 11; ++i)
            history.push({profileName: "attempt " + i, score: 10 * i, success: i % 2 === 0})
        const view = makeView({history: history})
        verify(H.findChild(view, "attempt_7"))
        verify(!H.findChild(view, "attempt_8"))
        compare(H.findChild(view, "attempt_0").label, "attempt 0")
    }

    function test_auto_profile_switch_asks_for_the_change() {
        const view = makeView({autoProfile: true})
        const toggle = H.findChild(view, "autoProfileSwitch")
        verify(toggle.checked)
        mouseClick(toggle)
        compare(autoSpy.count, 1)
        compare(autoSpy.signalArguments[0][0], false)
        // The holder answers; until it does the switch shows the stored value.
        verify(toggle.checked)
        view.autoProfile = false
        verify(!toggle.checked)
    }
}
