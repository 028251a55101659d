import QtQuick

// One choice of a set: a radio mark, a title with an optional trailing item
// (a pill), and a subtitle. Screen readers see a radio button named by its
// title, checked when it is the selected row; Enter, Return and Space choose it.
PressableScale {
    id: row

    property string title: ""
    property string subtitle: ""
    property bool selected: false
    default property alias trailing: trailingSlot.data
    signal clicked()

    targetScale: 1.0
    implicitWidth: 300
    implicitHeight: Math.max(44, texts.implicitHeight + 20)
    accessibleRole: Accessible.RadioButton
    accessibleName: subtitle.length > 0 ? title + ", " + subtitle : title
    Accessible.checkable: true
    Accessible.checked: selected
    onTapped: row.clicked()

    Rectangle {
        anchors.fill: parent
        color: row.pressed ? Qt.rgba(AppTheme.accent.r, AppTheme.accent.g, AppTheme.accent.b, 0.08) : "transparent"
    }
    Icon {
        id: mark
        objectName: "choiceMark"
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        name: row.selected ? "radio_button_checked" : "radio_button_unchecked"
        size: 20
        color: row.selected ? AppTheme.accent : AppTheme.textDimmed
    }
    Column {
        id: texts
        anchors.left: mark.right
        anchors.leftMargin: 12
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2
        Row {
            spacing: 8
            width: parent.width
            StyledText {
                slot: "bodyLarge"
                text: row.title
                elide: Text.ElideRight
                width: Math.min(implicitWidth, parent.width - trailingSlot.width - 8)
                anchors.verticalCenter: parent.verticalCenter
            }
            Item {
                id: trailingSlot
                width: childrenRect.width
                height: childrenRect.height
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        StyledText {
            slot: "bodySmall"
            visible: text.length > 0
            width: parent.width
            text: row.subtitle
            wrapMode: Text.Wrap
        }
    }
}
