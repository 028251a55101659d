import QtQuick

// A small rounded label in the colour of a status role; the role answers for
// the active theme.
Rectangle {
    id: pill
    property string label: ""
    property string tone: "accent" // "good", "warning", "error" or "accent"
    property string icon: ""

    readonly property color toneColor: tone === "good" ? AppTheme.statusGood
                                     : tone === "warning" ? AppTheme.statusWarning
                                     : tone === "error" ? AppTheme.statusError : AppTheme.accent

    implicitWidth: row.implicitWidth + 20
    implicitHeight: row.implicitHeight + 8
    radius: 12
    color: Qt.rgba(toneColor.r, toneColor.g, toneColor.b, AppTheme.pillTint)
    border.width: 1
    border.color: Qt.rgba(toneColor.r, toneColor.g, toneColor.b, AppTheme.isLight ? 0.25 : 0.30)

    Row {
        id: row
        anchors.centerIn: parent
        spacing: pill.icon.length > 0 ? 4 : 0
        Icon {
            visible: pill.icon.length > 0
            name: pill.icon
            size: 12
            color: pill.toneColor
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            objectName: "pillLabel"
            text: pill.label
            font.family: AppTheme.fontFamily
            font.pixelSize: 11
            font.weight: Font.Bold
            font.letterSpacing: 0.3
            color: pill.toneColor
        }
    }
}
