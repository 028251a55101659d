import QtQuick
import Halyard

// One profile of the catalogue. The active one carries a green check and
// does nothing when pressed; any other applies itself when pressed (click,
// Enter, Return, Space or a screen reader's press).
PressableScale {
    id: tile

    property string name: ""
    property string country: ""
    property string description: ""
    property bool isActive: false
    property bool isRecommended: false
    readonly property string subtitleText: country.length > 0 ? country + " · " + description : description
    signal clicked()

    hasAction: !isActive
    targetScale: 0.98
    implicitWidth: 300
    implicitHeight: texts.implicitHeight + 24
    accessibleRole: isActive ? Accessible.StaticText : Accessible.Button
    accessibleName: Texts.commaList(name, isRecommended ? qsTr("recommended") : "",
                                    isActive ? qsTr("activeProfile") : "", subtitleText)
    onTapped: tile.clicked()

    Rectangle {
        anchors.fill: parent
        color: tile.pressed ? Qt.rgba(AppTheme.accent.r, AppTheme.accent.g, AppTheme.accent.b, 0.08) : "transparent"
    }
    Column {
        id: texts
        anchors.left: parent.left
        anchors.leftMargin: 16
        anchors.right: trailing.left
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        spacing: 3
        Flow {
            width: parent.width
            spacing: 8
            StyledText {
                slot: "bodyLarge"
                font.weight: Font.DemiBold
                text: tile.name
            }
            StatusPill {
                objectName: "recommendedPill"
                visible: tile.isRecommended
                tone: "good"
                label: qsTr("recommended")
            }
        }
        StyledText {
            slot: "bodySmall"
            width: parent.width
            wrapMode: Text.Wrap
            text: tile.subtitleText
        }
    }
    Icon {
        id: trailing
        objectName: "tileTrailing"
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        size: 20
        name: tile.isActive ? "check_circle" : (tile.LayoutMirroring.enabled ? "chevron_left" : "chevron_right")
        color: tile.isActive ? AppTheme.statusGood : AppTheme.textDimmed
    }
}
