import QtQuick

// One choice of a set: a radio mark, a title with an optional trailing item
// (a pill), and a subtitle. Screen readers see a radio button named by its
// title, checked when it is the selected row; Enter, Return and Space choose it.
// Up and Down move between the set's choices (choosing still takes Enter or
// Space: a choice may apply at once); past the set's ends they are left to
// the page.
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

    function stepTo(forward) {
        // Another choice is a PressableScale that calls itself a radio button.
        const next = row.nextItemInFocusChain(forward) as PressableScale
        if (!next || next.accessibleRole !== Accessible.RadioButton)
            return false
        next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
        return true
    }
    Keys.onDownPressed: event => event.accepted = row.stepTo(true)
    Keys.onUpPressed: event => event.accepted = row.stepTo(false)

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
                // A long name (a profile's, in some languages) takes a
                // second line rather than losing its end.
                wrapMode: Text.Wrap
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
