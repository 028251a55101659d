import QtQuick
import QtQuick.Controls

// A settings row with an icon, a label and a switch.
Item {
    id: tile
    property string icon: ""
    property string label: ""
    property bool value: false
    signal toggled(bool value)

    implicitWidth: 300
    implicitHeight: 26 + 16

    Icon {
        id: glyph
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        name: tile.icon
        size: 18
        color: AppTheme.accent
    }
    StyledText {
        slot: "bodyLarge"
        anchors.left: glyph.right
        anchors.leftMargin: 12
        anchors.right: toggle.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        text: tile.label
        elide: Text.ElideRight
    }
    Switch {
        id: toggle
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        checked: tile.value
        // Haptics are a no-op on the desktop; the change goes straight out.
        onToggled: tile.toggled(checked)
        indicator: Rectangle {
            implicitWidth: 58
            implicitHeight: 26
            radius: 13
            color: toggle.checked ? AppTheme.switchTrackOn : AppTheme.switchTrackOff
            Rectangle {
                x: toggle.checked ? parent.width - width - 2 : 2
                y: 2
                width: 22
                height: 22
                radius: 11
                color: AppTheme.switchThumb
                Behavior on x { NumberAnimation { duration: 150 } }
            }
        }
    }
}
