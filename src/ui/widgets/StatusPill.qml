import QtQuick

// A small rounded label in a status colour. In the light theme the dark
// palette's good and warning colours are swapped for their light twins.
Rectangle {
    id: pill
    property string label: ""
    property color pillColor: AppTheme.accent
    property string icon: ""

    readonly property color effectiveColor: {
        if (!AppTheme.isLight)
            return pillColor
        if (Qt.colorEqual(pillColor, "#FF00F5A0"))
            return "#FF059669"
        if (Qt.colorEqual(pillColor, "#FFFFB23F"))
            return "#FFD97706"
        return pillColor
    }

    implicitWidth: row.implicitWidth + 20
    implicitHeight: row.implicitHeight + 8
    radius: 12
    color: Qt.rgba(effectiveColor.r, effectiveColor.g, effectiveColor.b, AppTheme.isLight ? 0.10 : 0.12)
    border.width: 1
    border.color: Qt.rgba(effectiveColor.r, effectiveColor.g, effectiveColor.b, AppTheme.isLight ? 0.25 : 0.30)

    Row {
        id: row
        anchors.centerIn: parent
        spacing: pill.icon.length > 0 ? 4 : 0
        Icon {
            visible: pill.icon.length > 0
            name: pill.icon
            size: 12
            color: pill.effectiveColor
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: pill.label
            font.family: AppTheme.fontFamily
            font.pixelSize: 11
            font.weight: Font.Bold
            font.letterSpacing: 0.3
            color: pill.effectiveColor
        }
    }
}
