import QtQuick
import Halyard

// A row that opens a page in the browser: a title, a small subtitle (one or
// more lines) and the open-in-new-window mark at the end.
PressableScale {
    id: row
    property string title: ""
    property string subtitle: ""
    property real sidePadding: 16
    signal opened()

    targetScale: 0.98
    implicitWidth: 300
    implicitHeight: texts.implicitHeight + 24
    accessibleRole: Accessible.Link
    accessibleName: title + ", " + subtitle
    onTapped: row.opened()

    Rectangle {
        anchors.fill: parent
        color: row.pressed ? Qt.rgba(AppTheme.accent.r, AppTheme.accent.g, AppTheme.accent.b, 0.08) : "transparent"
    }
    Column {
        id: texts
        anchors.left: parent.left
        anchors.leftMargin: row.sidePadding
        anchors.right: mark.left
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4
        StyledText {
            slot: "bodyLarge"
            width: parent.width
            wrapMode: Text.Wrap
            // Names and sources are Latin in every language: start-aligned
            // all the same, so a right-to-left page keeps one edge.
            horizontalAlignment: Text.AlignLeft
            text: row.title
        }
        StyledText {
            slot: "bodySmall"
            width: parent.width
            wrapMode: Text.Wrap
            lineHeight: 1.45
            horizontalAlignment: Text.AlignLeft
            text: row.subtitle
        }
    }
    Icon {
        id: mark
        anchors.right: parent.right
        anchors.rightMargin: row.sidePadding
        anchors.verticalCenter: parent.verticalCenter
        name: "open_in_new"
        size: 18
        color: AppTheme.textDimmed
    }
}
