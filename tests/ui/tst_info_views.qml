import QtQuick
import QtTest
import Halyard
import "screen_helpers.js" as H

// The about, privacy and attributions screens' content on their own, with
// stand-in catalogues.
TestCase {
    id: testCase
    name: "InfoViews"
    when: windowShown
    visible: true
    width: 420
    height: 900

    readonly property var resolvers: [
        {id: "quad9", name: "Quad9", operatorName: "Quad9 Foundation", privacyUrl: "https://quad9.example/privacy"},
        {id: "cloudflare", name: "Cloudflare", operatorName: "Cloudflare, Inc.", privacyUrl: "https://cf.example/privacy"}
    ]
    readonly property var lists: [
        {id: "urlhaus_hostfile", name: "URLhaus hostfile", source: "abuse.ch", license: "CC0-1.0", version: "2022-07-29",
         entryCount: 814, sourceUrl: "https://urlhaus.example/hostfile/"},
        {id: "stevenblack_unified", name: "Unified hosts", source: "StevenBlack", license: "MIT", version: "3.16.1",
         entryCount: 123456, sourceUrl: "https://hosts.example/"}
    ]

    Component { id: aboutComponent; AboutView { width: 420; height: 900 } }
    Component { id: privacyComponent; PrivacyView { width: 420; height: 900 } }
    Component { id: attributionsComponent; AttributionsView { width: 420; height: 900 } }

    SignalSpy { id: routeSpy; signalName: "routeRequested" }
    SignalSpy { id: linkSpy; signalName: "linkRequested" }

    function make(component, values) {
        const view = createTemporaryObject(component, testCase, values)
        verify(view)
        routeSpy.target = view.routeRequested ? view : null
        linkSpy.target = view.linkRequested ? view : null
        routeSpy.clear()
        linkSpy.clear()
        waitForRendering(view)
        return view
    }

    function test_about_shows_the_build_and_leads_to_attributions() {
        const view = make(aboutComponent, {versionWithBuild: "1.0.0 (8)", makerName: "Brindle Labs", hasNativeEngine: true})
        compare(H.findChild(view, "versionRow").value, "1.0.0 (8)")
        compare(H.findChild(view, "companyRow").value, "Brindle Labs")
        compare(H.findChild(view, "engineModeRow").value, qsTr("engineNative"))
        compare(H.findChild(view, "engineModeRow").tone, "good")
        const row = H.findChild(view, "attributionsRow")
        row.forceActiveFocus()
        keyClick(Qt.Key_Return)
        compare(routeSpy.signalArguments[0][0], "/attributions")
        // Only the attributions tile leads anywhere.
        verify(!H.findChild(view, "versionRow").hasAction)
    }

    function test_privacy_inventory_and_resolver_links() {
        const view = make(privacyComponent, {resolvers: testCase.resolvers})
        compare(view.cellText("\u2014"), "\u2014")
        compare(view.cellText("privacyWhereDevice"), qsTr("privacyWhereDevice"))
        const row = H.findChild(view, "resolver_cloudflare")
        compare(row.accessibleName, "Cloudflare, Cloudflare, Inc.")
        view.scroller.reveal(row)
        mouseClick(row)
        compare(linkSpy.signalArguments[0][0], "https://cf.example/privacy")
    }

    function test_blocklist_rows_show_the_installed_or_catalogue_version() {
        const view = make(attributionsComponent, {blocklists: testCase.lists, resolvers: testCase.resolvers,
                                                  installedVersions: {stevenblack_unified: "3.16.9"}})
        const first = H.findChild(view, "blocklist_urlhaus_hostfile")
        verify(first.subtitle.endsWith(" · " + view.isolated("2022-07-29")), first.subtitle)
        verify(first.subtitle.startsWith(view.isolated("abuse.ch · CC0-1.0") + "\n"), first.subtitle)
        const second = H.findChild(view, "blocklist_stevenblack_unified")
        verify(second.subtitle.endsWith(" · " + view.isolated("3.16.9")), second.subtitle)
        verify(second.subtitle.indexOf(Localizer.formatDecimal(123456, 0)) > 0, second.subtitle)
        mouseClick(second)
        compare(linkSpy.signalArguments[0][0], "https://hosts.example/")
    }

    function test_last_check_is_shown_to_the_second_only_when_recorded() {
        const view = make(attributionsComponent, {})
        verify(!H.findChild(view, "lastCheckedText").visible)
        view.lastChecked = new Date(2024, 4, 1, 10, 20, 30, 123)
        verify(H.findChild(view, "lastCheckedText").visible)
        compare(H.findChild(view, "lastCheckedText").text, qsTr("lastChecked").arg(view.isolated("2024-05-01T10:20:30")))
    }

    function test_empty_catalogue_keeps_the_licence_notice_and_leads_to_the_licences() {
        const view = make(attributionsComponent, {blocklists: [], resolvers: testCase.resolvers})
        compare(H.findChild(view, "blocklistsCard").height, 2 * H.findChild(view, "blocklistsCard").marginV)
        const licences = H.findChild(view, "licencesRow")
        view.scroller.reveal(licences)
        mouseClick(licences)
        compare(routeSpy.signalArguments[0][0], "/licences")
    }
}
