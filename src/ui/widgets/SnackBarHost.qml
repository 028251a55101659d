import QtQuick

// Shows one short message at a time at the bottom of its parent, for
// `duration` (4 s), and announces it to screen readers.
Item {
    id: host

    property int duration: 4000
    readonly property string message: bar.text
    readonly property bool showing: bar.shown

    function show(text) {
        bar.text = text
        bar.shown = true
        hideTimer.restart()
    }

    anchors.left: parent ? parent.left : undefined
    anchors.right: parent ? parent.right : undefined
    anchors.bottom: parent ? parent.bottom : undefined
    height: parent ? parent.height : 0
    z: 50

    Timer {
        id: hideTimer
        interval: host.duration
        onTriggered: bar.shown = false
    }

    Rectangle {
        id: bar
        objectName: "snackBar"
        property string text: ""
        property bool shown: false
        visible: opacity > 0
        opacity: shown ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 150 } }
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 12
        height: snackText.implicitHeight + 24
        radius: 8
        color: AppTheme.snackBar
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text

        Text {
            id: snackText
            objectName: "snackText"
            anchors.verticalCenter: parent.verticalCenter
            x: 14
            width: parent.width - 28
            text: bar.text
            wrapMode: Text.Wrap
            font.family: AppTheme.fontFamily
            font.pixelSize: 14
            color: AppTheme.snackBarText
        }
    }
}
