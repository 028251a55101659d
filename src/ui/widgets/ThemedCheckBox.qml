import QtQuick
import QtQuick.Controls

// The theme's checkbox with its label beside it: a tap on either toggles it,
// as do Space, Enter and Return; screen readers see a check box named by the
// label, with its checked state.
AbstractButton {
    id: box

    property int labelSize: 12
    property real labelLineHeight: 1.4

    checkable: true
    focusPolicy: Qt.StrongFocus
    padding: 0
    spacing: 10
    // The label's padding leaves the box its room.
    implicitWidth: implicitContentWidth
    implicitHeight: Math.max(18, implicitContentHeight)

    Accessible.role: Accessible.CheckBox
    Accessible.name: text
    Accessible.checkable: true
    Accessible.checked: checked
    Accessible.onPressAction: box.toggle()
    Accessible.onToggleAction: box.toggle()

    Keys.onReturnPressed: event => { box.toggle(); event.accepted = true }
    Keys.onEnterPressed: event => { box.toggle(); event.accepted = true }

    indicator: Rectangle {
        objectName: "checkIndicator"
        width: 18
        height: 18
        x: box.mirrored ? box.width - width : 0
        y: Math.max(0, (box.labelSize * box.labelLineHeight - height) / 2) + box.topPadding
        radius: 4
        color: box.checked ? AppTheme.accent : AppTheme.surface
        border.width: box.checked ? 0 : 1
        border.color: AppTheme.textDimmed
        Icon {
            anchors.centerIn: parent
            visible: box.checked
            name: "check"
            size: 14
            color: AppTheme.textOnPrimary
        }
        FocusRing { shown: box.visualFocus; radius: 6 }
    }

    contentItem: Text {
        leftPadding: box.mirrored ? 0 : 18 + box.spacing
        rightPadding: box.mirrored ? 18 + box.spacing : 0
        text: box.text
        wrapMode: Text.Wrap
        lineHeight: box.labelLineHeight
        font.family: AppTheme.fontFamily
        font.pixelSize: box.labelSize
        color: AppTheme.textSecondary
    }
}
