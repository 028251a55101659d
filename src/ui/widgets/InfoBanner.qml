import QtQuick

// A tinted note with an icon.
Item {
    id: banner
    property string message: ""
    property string icon: "info"
    property color bannerColor: AppTheme.accent

    implicitWidth: 300
    implicitHeight: box.implicitHeight + 16

    Rectangle {
        id: box
        anchors.fill: parent
        anchors.leftMargin: 20
        anchors.rightMargin: 20
        anchors.topMargin: 8
        anchors.bottomMargin: 8
        implicitHeight: Math.max(18, text.implicitHeight) + 28
        radius: 12
        color: Qt.rgba(banner.bannerColor.r, banner.bannerColor.g, banner.bannerColor.b, AppTheme.bannerTint)
        border.width: 1
        border.color: Qt.rgba(banner.bannerColor.r, banner.bannerColor.g, banner.bannerColor.b, 0.25)

        Icon {
            id: glyph
            anchors.left: parent.left
            anchors.leftMargin: 14
            y: 14
            name: banner.icon
            size: 18
            color: banner.bannerColor
        }
        StyledText {
            id: text
            slot: "bodySmall"
            anchors.left: glyph.right
            anchors.leftMargin: 12
            anchors.right: parent.right
            anchors.rightMargin: 14
            y: 14
            text: banner.message
            wrapMode: Text.Wrap
            lineHeight: 1.4
        }
    }
}
