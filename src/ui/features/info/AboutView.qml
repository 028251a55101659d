pragma ComponentBehavior: Bound
import QtQuick
import Halyard

// What the about screen shows: the mark and tagline, the version and engine
// facts, what Halyard is and what it is not, and its maker. AboutScreen binds
// the engine's answer and the build's facts.
ScreenPage {
    id: view

    title: qsTr("aboutApp")

    property string versionWithBuild: ""
    property string makerName: ""
    property bool hasNativeEngine: true

    signal routeRequested(string name)

    Item { width: parent.width; height: 28 }
    HalyardWordmark {
        anchors.horizontalCenter: parent.horizontalCenter
        height: 44
    }
    Item { width: parent.width; height: 10 }
    StyledText {
        slot: "bodyMedium"
        width: parent.width
        leftPadding: 24
        rightPadding: 24
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: qsTr("appTagline")
    }
    Item { width: parent.width; height: 24 }

    SectionCard {
        objectName: "factsCard"
        width: parent.width
        padding: 0
        Column {
            width: parent.width
            StatusTile {
                objectName: "versionRow"
                width: parent.width
                icon: "info"
                label: qsTr("version")
                value: view.versionWithBuild
            }
            CleanDivider { width: parent.width; height: 1 }
            StatusTile {
                objectName: "engineModeRow"
                width: parent.width
                icon: "memory"
                label: qsTr("engineMode")
                value: qsTr(view.hasNativeEngine ? "engineNative" : "engineSimulated")
                tone: view.hasNativeEngine ? "good" : "warning"
            }
            CleanDivider { width: parent.width; height: 1 }
            StatusTile {
                objectName: "companyRow"
                width: parent.width
                icon: "business"
                label: qsTr("company")
                value: view.makerName
            }
            CleanDivider { width: parent.width; height: 1 }
            StatusTile {
                objectName: "attributionsRow"
                width: parent.width
                icon: "balance"
                label: qsTr("attributions")
                tappable: true
                onActivated: view.routeRequested("/attributions")
            }
        }
    }

    SectionHeader { title: qsTr("whatItIs") }
    SectionCard {
        objectName: "whatItIsCard"
        width: parent.width
        padding: 20
        Column {
            width: parent.width
            Repeater {
                model: ["aboutPointLocal", "aboutPointDns", "aboutPointDiagnostics", "aboutPointCompatibility",
                        "aboutPointProtection"]
                delegate: PointRow {
                    required property string modelData
                    width: parent.width
                    mark: "check"
                    markColor: AppTheme.statusGood
                    text: qsTr(modelData)
                }
            }
        }
    }

    SectionHeader { title: qsTr("whatItIsNot") }
    SectionCard {
        objectName: "whatItIsNotCard"
        width: parent.width
        padding: 20
        Column {
            width: parent.width
            Repeater {
                model: ["aboutNotVpn", "aboutNotRelay", "aboutNotIpChange", "aboutNotMitm"]
                delegate: PointRow {
                    required property string modelData
                    width: parent.width
                    mark: "close"
                    markColor: AppTheme.crossMark
                    text: qsTr(modelData)
                }
            }
        }
    }

    Item { width: parent.width; height: 32 }
    Column {
        objectName: "maker"
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: 10
        BrindleWordmark {
            anchors.horizontalCenter: parent.horizontalCenter
            height: 16
            opacity: 0.75
        }
        StyledText {
            anchors.horizontalCenter: parent.horizontalCenter
            slot: "bodySmall"
            color: AppTheme.textDimmed
            text: qsTr("aProductOf").arg(view.makerName)
        }
    }
    Item { width: parent.width; height: 8 }
}
