import QtQuick
import Halyard

// One test's row: its status as an icon in a tinted circle, the title, the
// detail (translated when it is a "detail…" key, else shown as it is) and the
// latency at the end.
Item {
    id: row

    // A testResult record (id, titleKey, status, detail, latencyMs, hasLatency).
    property var result: null

    readonly property string status: result ? result.status : "pending"
    readonly property color tint: status === "pass" ? AppTheme.signalGood
                                : status === "warn" ? AppTheme.signalWarning
                                : status === "fail" ? AppTheme.signalBad
                                : status === "running" ? AppTheme.signalInfo : AppTheme.signalIdle
    readonly property string glyph: status === "pass" ? "check"
                                  : status === "warn" ? "priority_high"
                                  : status === "fail" ? "close"
                                  : status === "running" ? "autorenew"
                                  : status === "skipped" ? "remove" : "radio_button_unchecked"
    readonly property string titleText: result ? qsTr(result.titleKey) : ""
    readonly property string detailText: result && result.detail.length > 0
                                         ? Texts.keyOrVerbatim(result.detail, "detail") : ""
    readonly property string latencyText: result && result.hasLatency ? result.latencyMs + " ms" : ""

    implicitWidth: 300
    implicitHeight: Math.max(24, texts.implicitHeight) + 20
    Accessible.role: Accessible.StaticText
    // "Internet reachability: passed, 6 ms". A detail that only restates the
    // latency is said once.
    Accessible.name: titleText + ": " + Texts.commaList(qsTr("status_" + status),
                                                        detailText === latencyText ? "" : detailText, latencyText)

    Rectangle {
        id: badge
        anchors.left: parent.left
        anchors.leftMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        width: 24
        height: 24
        radius: 12
        color: Qt.rgba(row.tint.r, row.tint.g, row.tint.b, 0.15)
        Icon {
            objectName: "statusIcon"
            anchors.centerIn: parent
            name: row.glyph
            size: 16
            color: row.tint
        }
    }
    Column {
        id: texts
        anchors.left: badge.right
        anchors.leftMargin: 12
        anchors.right: latency.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        StyledText {
            slot: "bodyMedium"
            width: parent.width
            color: AppTheme.textPrimary
            wrapMode: Text.Wrap
            text: row.titleText
        }
        StyledText {
            objectName: "detailText"
            slot: "bodySmall"
            visible: text.length > 0
            width: parent.width
            wrapMode: Text.Wrap
            text: row.detailText
        }
    }
    StyledText {
        id: latency
        objectName: "latencyText"
        slot: "bodySmall"
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        color: AppTheme.signalInfo
        text: row.latencyText
    }
}
