import QtQuick
import Halyard

// One step of the auto-fix checklist: done (a green check), active (a
// spinner) or still to come (an empty circle).
Item {
    id: row

    property string phase: ""
    property string current: "idle"
    // Every phase in order; positions are taken in it.
    readonly property var order: ["idle", "detecting", "baseline", "scoring", "selecting", "applying", "retesting",
                                  "success", "partial", "failed"]
    readonly property bool finalPhase: current === "success" || current === "partial" || current === "failed"
    readonly property bool done: finalPhase || order.indexOf(phase) < order.indexOf(current)
    readonly property bool active: !finalPhase && phase === current
    readonly property string label: qsTr("autofix" + phase.charAt(0).toUpperCase() + phase.slice(1))

    implicitWidth: 260
    implicitHeight: 30
    Accessible.role: Accessible.StaticText
    Accessible.name: label + ", " + (done ? qsTr("stepDone") : active ? qsTr("stepActive") : qsTr("stepPending"))

    Item {
        id: mark
        objectName: "phaseMark"
        readonly property string kind: row.done ? "done" : row.active ? "active" : "pending"
        width: 20
        height: 20
        anchors.left: parent.left
        anchors.verticalCenter: parent.verticalCenter
        Spinner {
            visible: row.active
            anchors.centerIn: parent
            size: 16
            strokeWidth: 2
        }
        Icon {
            visible: !row.active
            anchors.centerIn: parent
            size: 20
            name: row.done ? "check_circle" : "radio_button_unchecked"
            color: row.done ? AppTheme.statusGood : AppTheme.textDimmed
        }
    }
    StyledText {
        anchors.left: mark.right
        anchors.leftMargin: 10
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        slot: "bodyMedium"
        elide: Text.ElideRight
        color: row.done || row.active ? AppTheme.textPrimary : AppTheme.textDimmed
        text: row.label
    }
}
