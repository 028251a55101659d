pragma ComponentBehavior: Bound
import QtQuick
import Halyard

// What the DNS screen shows: the resolver choice and its speed, a custom
// resolver, the options, and a test of the current setup. It takes values
// and emits what the user asked for; DnsScreen binds both to the holders.
// Which sections show depends on whether the engine filters queries itself.
ScreenPage {
    id: view

    title: qsTr("secureDns")

    property bool filtersQueries: false
    property string mode: "doh"
    property string providerId: ""
    property string providerName: ""
    property string privacyUrl: ""
    // Lists of dnsProvider and resolverBenchmark records (Qt 6.4 has no typed
    // lists of value types); stand-ins with the same fields work as well.
    property var catalogue: []
    property var benchmarks: []
    property bool benchmarking: false
    property bool testing: false
    property bool hasLastTest: false
    // A dnsAnswer (ok, latencyMs, transport, error), read once `hasLastTest`.
    property var lastTest: null
    // The custom fields start from these when the screen opens and are not
    // refilled by later changes.
    property string customDohUrl: ""
    property string customDotHost: ""
    property bool cacheEnabled: true
    property bool fallbackEnabled: true
    property bool hijackDetection: true
    // Whether lookups go encrypted right now: protection on, a resolver of
    // our choosing. The notice at the end says so only then.
    property bool isProtected: false
    // Why the custom resolver last submitted was not kept (a translation
    // key); empty when it was, or nothing was submitted.
    property string customProblem: ""

    signal modeChosen(string mode)
    signal providerChosen(string id)
    // `undefined` for a field that was not given.
    signal customSubmitted(var dohUrl, var dotHost)
    signal cacheToggled(bool enabled)
    signal fallbackToggled(bool enabled)
    signal hijackToggled(bool enabled)
    signal measureRequested()
    signal fastestRequested()
    signal testRequested()
    signal privacyPolicyRequested()

    readonly property bool showsResolvers: !filtersQueries || mode === "doh" || mode === "dot"
    readonly property bool anyReachable: benchmarks.some(b => b.ok)
    readonly property var modes: ["system", "doh", "dot", "custom"]

    function showSwitched(name) {
        snackBar.show(Localizer.text("resolverSwitched", [name]))
    }

    function latencyOf(id) {
        const hit = benchmarks.find(b => b.ok && b.provider.id === id)
        return hit ? hit.latencyMs : -1
    }

    function modeKey(mode) {
        return "dnsMode" + mode.charAt(0).toUpperCase() + mode.slice(1)
    }

    // 1. Mode, only when the engine filters queries.
    SectionHeader { visible: view.filtersQueries; title: qsTr("dnsMode") }
    SectionCard {
        objectName: "modeCard"
        visible: view.filtersQueries
        width: parent.width
        padding: 0
        Column {
            width: parent.width
            Repeater {
                model: view.modes
                delegate: Column {
                    id: modeEntry
                    required property string modelData
                    required property int index
                    width: parent.width
                    ChoiceRow {
                        objectName: "mode_" + modeEntry.modelData
                        width: parent.width
                        title: qsTr(view.modeKey(modeEntry.modelData))
                        subtitle: qsTr(view.modeKey(modeEntry.modelData) + "Description")
                        selected: view.mode === modeEntry.modelData
                        onClicked: view.modeChosen(modeEntry.modelData)
                    }
                    CleanDivider { visible: modeEntry.index < view.modes.length - 1; width: parent.width - 48; x: LayoutMirroring.enabled ? 0 : 48 }
                }
            }
        }
    }

    // 2.1 Speed.
    SectionHeader { visible: view.showsResolvers; title: qsTr("resolverSpeed") }
    SectionCard {
        objectName: "speedCard"
        visible: view.showsResolvers
        width: parent.width
        Column {
            width: parent.width
            spacing: 10
            StyledText {
                slot: "bodySmall"
                width: parent.width
                wrapMode: Text.Wrap
                lineHeight: 1.5
                text: qsTr("resolverSpeedDescription")
            }
            Repeater {
                model: view.benchmarks
                delegate: Item {
                    id: result
                    required property var modelData
                    required property int index
                    objectName: "benchmark_" + modelData.provider.id
                    width: parent.width
                    height: 24
                    Accessible.role: Accessible.StaticText
                    Accessible.name: modelData.provider.name + " " + latencyText.text
                    Icon {
                        id: resultIcon
                        objectName: "benchmarkIcon"
                        anchors.left: parent.left
                        anchors.verticalCenter: parent.verticalCenter
                        size: 16
                        name: !result.modelData.ok ? "highlight_off" : result.index === 0 ? "emoji_events" : "circle"
                        color: !result.modelData.ok ? AppTheme.statusError
                             : result.index === 0 ? AppTheme.statusGood : AppTheme.textDimmed
                    }
                    StyledText {
                        slot: "bodyMedium"
                        anchors.left: resultIcon.right
                        anchors.leftMargin: 10
                        anchors.right: latencyText.left
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        elide: Text.ElideRight
                        color: AppTheme.textPrimary
                        text: result.modelData.provider.name
                    }
                    StyledText {
                        id: latencyText
                        objectName: "benchmarkLatency"
                        slot: "bodyMedium"
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        font.weight: Font.DemiBold
                        color: result.modelData.ok ? AppTheme.textPrimary : AppTheme.statusError
                        text: result.modelData.ok ? result.modelData.latencyMs + " ms" : qsTr("unreachable")
                    }
                }
            }
            // Side by side where there is room, one above the other in the panel.
            Grid {
                id: speedButtons
                readonly property real cell: columns === 2 ? (width - 10) / 2 : width
                width: parent.width
                columns: width >= 340 ? 2 : 1
                spacing: 10
                ActionButton {
                    objectName: "measureButton"
                    width: view.anyReachable ? speedButtons.cell : speedButtons.width
                    label: qsTr("measureResolvers")
                    icon: "speed"
                    outlined: true
                    loading: view.benchmarking
                    onPressedAction: view.measureRequested()
                }
                ActionButton {
                    objectName: "fastestButton"
                    visible: view.anyReachable
                    width: speedButtons.cell
                    label: qsTr("useFastest")
                    icon: "bolt"
                    onPressedAction: view.fastestRequested()
                }
            }
        }
    }

    // 2.2 Resolver.
    SectionHeader { visible: view.showsResolvers; title: qsTr("resolver") }
    SectionCard {
        objectName: "resolverCard"
        visible: view.showsResolvers
        width: parent.width
        padding: 0
        Column {
            width: parent.width
            Repeater {
                model: view.catalogue
                delegate: Column {
                    id: entry
                    required property var modelData
                    required property int index
                    readonly property int latency: view.latencyOf(modelData.id)
                    width: parent.width
                    ChoiceRow {
                        objectName: "resolver_" + entry.modelData.id
                        width: parent.width
                        title: entry.modelData.name
                        subtitle: qsTr(entry.modelData.descriptionKey)
                        selected: view.providerId === entry.modelData.id
                        onClicked: view.providerChosen(entry.modelData.id)
                        accessibleName: entry.latency >= 0 ? title + ", " + entry.latency + " ms, " + subtitle
                                                           : title + ", " + subtitle
                        StatusPill {
                            objectName: "resolverLatency"
                            visible: entry.latency >= 0
                            icon: "speed"
                            label: entry.latency + " ms"
                        }
                    }
                    CleanDivider {
                        visible: entry.index < view.catalogue.length - 1
                        width: parent.width - 48
                        x: LayoutMirroring.enabled ? 0 : 48
                    }
                }
            }
        }
    }

    // 3. Custom resolver.
    SectionHeader { visible: view.mode === "custom"; title: qsTr("customResolver") }
    SectionCard {
        objectName: "customCard"
        visible: view.mode === "custom"
        width: parent.width
        Column {
            width: parent.width
            spacing: 12
            LabeledField {
                id: dohField
                objectName: "customDoh"
                width: parent.width
                label: qsTr("customDohUrl")
                hint: "https://dns.example.net/dns-query"
                inputHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
                Component.onCompleted: text = view.customDohUrl
                onSubmitted: value => view.customSubmitted(value.trim(), undefined)
            }
            LabeledField {
                id: dotField
                objectName: "customDot"
                width: parent.width
                label: qsTr("customDotHost")
                hint: "dns.example.net"
                inputHints: Qt.ImhNoAutoUppercase
                Component.onCompleted: text = view.customDotHost
                onSubmitted: value => view.customSubmitted(undefined, value.trim())
            }
            ActionButton {
                objectName: "saveResolver"
                width: parent.width
                label: qsTr("saveResolver")
                outlined: true
                onPressedAction: view.customSubmitted(dohField.text.trim(), dotField.text.trim())
            }
            StyledText {
                objectName: "customProblem"
                visible: view.customProblem !== ""
                slot: "bodySmall"
                width: parent.width
                wrapMode: Text.Wrap
                color: AppTheme.statusError
                text: view.customProblem !== "" ? qsTr(view.customProblem) : ""
                // Said as soon as it appears, not when the reader happens by.
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }
            // systemd-resolved speaks DNS-over-TLS only: said plainly where
            // the address is entered.
            StyledText {
                objectName: "customDohLimit"
                visible: !view.filtersQueries
                slot: "bodySmall"
                width: parent.width
                wrapMode: Text.Wrap
                lineHeight: 1.4
                text: qsTr("customDohNotSystemWide")
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
    }

    // 4. Options, only when the engine filters queries.
    SectionHeader { visible: view.filtersQueries; title: qsTr("options") }
    SectionCard {
        objectName: "optionsCard"
        visible: view.filtersQueries
        width: parent.width
        padding: 0
        Column {
            width: parent.width
            SwitchRow {
                objectName: "cacheSwitch"
                width: parent.width
                title: qsTr("dnsCache")
                subtitle: qsTr("dnsCacheDescription")
                value: view.cacheEnabled
                onChangedTo: enabled => view.cacheToggled(enabled)
            }
            CleanDivider { width: parent.width - 16; x: LayoutMirroring.enabled ? 0 : 16 }
            SwitchRow {
                objectName: "fallbackSwitch"
                width: parent.width
                title: qsTr("dnsFallback")
                subtitle: qsTr("dnsFallbackDescription")
                value: view.fallbackEnabled
                onChangedTo: enabled => view.fallbackToggled(enabled)
            }
            CleanDivider { width: parent.width - 16; x: LayoutMirroring.enabled ? 0 : 16 }
            SwitchRow {
                objectName: "hijackSwitch"
                width: parent.width
                title: qsTr("dnsHijackDetection")
                subtitle: qsTr("dnsHijackDetectionDescription")
                value: view.hijackDetection
                onChangedTo: enabled => view.hijackToggled(enabled)
            }
        }
    }

    // 5. Test.
    SectionHeader { title: qsTr("verify") }
    SectionCard {
        objectName: "testCard"
        width: parent.width
        Column {
            width: parent.width
            spacing: 10
            StyledText {
                slot: "bodySmall"
                width: parent.width
                wrapMode: Text.Wrap
                lineHeight: 1.5
                text: qsTr("dnsTestDescription")
            }
            ActionButton {
                objectName: "testButton"
                width: parent.width
                label: qsTr("testResolver")
                icon: "network_ping"
                outlined: true
                loading: view.testing
                onPressedAction: view.testRequested()
            }
            Row {
                objectName: "testResult"
                visible: view.hasLastTest
                width: parent.width
                spacing: 8
                readonly property bool ok: view.hasLastTest && view.lastTest.ok
                Accessible.role: Accessible.StaticText
                Accessible.name: testText.text
                Icon {
                    objectName: "testResultIcon"
                    size: 18
                    name: parent.ok ? "check_circle" : "highlight_off"
                    color: parent.ok ? AppTheme.statusGood : AppTheme.statusError
                    anchors.verticalCenter: parent.verticalCenter
                }
                StyledText {
                    id: testText
                    objectName: "testResultText"
                    slot: "bodySmall"
                    width: parent.width - 26
                    wrapMode: Text.Wrap
                    anchors.verticalCenter: parent.verticalCenter
                    text: !view.hasLastTest ? ""
                        : view.lastTest.ok
                          ? qsTr("dnsTestOk").arg(view.lastTest.latencyMs).arg(view.lastTest.transport.toUpperCase())
                          : qsTr("dnsTestFailed").arg(view.lastTest.error && view.lastTest.error.length > 0
                                                    ? view.lastTest.error : "-")
                }
            }
        }
    }

    // 6. Privacy notice: encrypted only while it is so.
    InfoBanner {
        objectName: "privacyNotice"
        width: parent.width
        icon: view.isProtected && view.mode !== "system" ? "lock" : "info"
        message: !view.isProtected ? qsTr("dnsPrivacyNoticeOff")
                 : view.mode === "system" ? qsTr("dnsPrivacyNoticeSystem") : qsTr("dnsPrivacyNotice")
    }

    // 7. The resolver's privacy policy, not for a custom resolver.
    Item {
        visible: view.mode !== "custom"
        width: parent.width
        height: link.implicitHeight
        ThemedButton {
            id: link
            objectName: "privacyPolicyLink"
            anchors.left: parent.left
            anchors.leftMargin: 12
            width: Math.min(implicitWidth, parent.width - 24)
            variant: "text"
            text: qsTr("resolverPrivacyPolicy").arg(view.providerName)
            iconName: "open_in_new"
            onClicked: view.privacyPolicyRequested()
        }
    }
}
