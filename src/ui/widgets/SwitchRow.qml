import QtQuick

// A switch with a title and a small subtitle. The whole row is the switch:
// a click, Space, Enter or Return asks for the other value (the holder's
// answer is what it then shows), and screen readers see a check box named by
// its title, checked when on.
PressableScale {
    id: row

    property string title: ""
    property string subtitle: ""
    // A leading icon at 18 in the accent colour; none when empty.
    property string icon: ""
    property bool value: false
    readonly property bool checked: value
    signal changedTo(bool value)

    targetScale: 1.0
    implicitWidth: 300
    implicitHeight: Math.max(44, texts.implicitHeight + 16)
    accessibleRole: Accessible.CheckBox
    accessibleName: subtitle.length > 0 ? title + ", " + subtitle : title
    Accessible.checkable: true
    Accessible.checked: value
    // Haptics are a no-op on the desktop; the change goes straight out.
    onTapped: row.changedTo(!row.value)

    Icon {
        id: glyph
        visible: row.icon.length > 0
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        name: row.icon
        size: 18
        color: AppTheme.accent
    }
    Column {
        id: texts
        anchors.left: glyph.visible ? glyph.right : parent.left
        anchors.leftMargin: glyph.visible ? 12 : 16
        anchors.right: track.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        StyledText {
            slot: "bodyLarge"
            width: parent.width
            text: row.title
            wrapMode: Text.Wrap
        }
        StyledText {
            slot: "bodySmall"
            visible: text.length > 0
            width: parent.width
            text: row.subtitle
            wrapMode: Text.Wrap
        }
    }
    Rectangle {
        id: track
        objectName: "switchTrack"
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        width: 58
        height: 26
        radius: 13
        color: row.value ? AppTheme.switchTrackOn : AppTheme.switchTrackOff
        border.width: AppTheme.isLight || row.value ? 0 : 1
        border.color: AppTheme.border
        Rectangle {
            // Thumb at the end that means "on": the right, or the left right to left.
            readonly property bool atEnd: row.value !== row.LayoutMirroring.enabled
            x: atEnd ? parent.width - width - 2 : 2
            y: 2
            width: 22
            height: 22
            radius: 11
            color: AppTheme.switchThumb
            Behavior on x { NumberAnimation { duration: 150 } }
        }
    }
}
