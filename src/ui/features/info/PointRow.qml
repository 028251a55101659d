import QtQuick
import Halyard

// One point of a list of what the app is or is not: a mark at 16 aligned
// with the first line of the text beside it.
Item {
    id: point
    property string text: ""
    property string mark: "check"
    property color markColor: AppTheme.statusGood

    implicitWidth: 300
    implicitHeight: label.implicitHeight + 10
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    Icon {
        id: glyph
        anchors.left: parent.left
        // The mark centres on the first line, whatever the text's height.
        y: 5 + Math.max(0, (label.firstLineHeight - size) / 2)
        name: point.mark
        size: 16
        color: point.markColor
    }
    StyledText {
        id: label
        property real firstLineHeight: font.pixelSize * 1.3
        slot: "bodyMedium"
        anchors.left: glyph.right
        anchors.leftMargin: 10
        anchors.right: parent.right
        y: 5
        wrapMode: Text.Wrap
        text: point.text
    }
}
