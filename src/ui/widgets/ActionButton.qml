import QtQuick
import QtQuick.Layouts

// A full-width button, filled or outlined, that shows a spinner and takes no
// presses while loading.
PressableScale {
    id: button

    property string label: ""
    property string icon: ""          // Material icon name
    property bool loading: false
    property color color: AppTheme.accent
    property bool outlined: false
    signal pressedAction()

    hasAction: !loading && enabled
    accessibleName: label
    // The busy state is what a screen reader says instead of a spinner.
    accessibleDescription: loading ? qsTr("busy") : ""
    targetScale: 0.96
    hapticKind: "medium"
    // A label too long for one line (a translation, a count) takes two,
    // and the button grows with it, rather than losing its end.
    implicitHeight: Math.max(52, caption.implicitHeight + 20)
    implicitWidth: 200
    Layout.fillWidth: true
    onTapped: button.pressedAction()

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: button.outlined ? "transparent" : button.color
        border.width: button.outlined ? 1.4 : 0
        border.color: Qt.rgba(button.color.r, button.color.g, button.color.b, 0.6)

        Row {
            anchors.centerIn: parent
            spacing: (button.loading || button.icon.length > 0) ? 10 : 0
            width: Math.min(implicitWidth, parent.width - 32)

            Spinner {
                objectName: "actionButtonSpinner"
                visible: button.loading
                anchors.verticalCenter: parent.verticalCenter
                size: 18
                strokeWidth: 2
                color: button.outlined ? button.color : AppTheme.textOnAccent
            }
            Icon {
                visible: !button.loading && button.icon.length > 0
                anchors.verticalCenter: parent.verticalCenter
                name: button.icon
                size: 18
                color: button.outlined ? button.color : AppTheme.textOnAccent
            }
            Text {
                id: caption
                width: Math.min(implicitWidth, button.width - 32 - ((button.loading || button.icon.length > 0) ? 28 : 0))
                anchors.verticalCenter: parent.verticalCenter
                text: button.label
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                font.family: AppTheme.fontFamily
                font.pixelSize: 16
                font.weight: Font.Bold
                font.letterSpacing: 0.5
                color: button.outlined ? button.color : AppTheme.textOnAccent
            }
        }
    }
}
