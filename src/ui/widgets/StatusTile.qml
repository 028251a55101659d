import QtQuick

// A row of icon, label and a value in its tone's colour; tappable when it has an action.
PressableScale {
    id: tile
    property string icon: ""
    property string label: ""
    property string value: ""
    property string tone: "neutral" // "neutral", "good" or "warning"
    property bool tappable: false
    signal activated()

    readonly property color toneColor: tone === "good" ? AppTheme.statusGood
                                     : tone === "warning" ? AppTheme.statusWarning : AppTheme.textSecondary

    hasAction: tappable
    accessibleName: value.length > 0 ? label + " " + value : label
    accessibleRole: tappable ? Accessible.Button : Accessible.StaticText
    targetScale: 0.98
    hapticKind: "selection"
    implicitWidth: 300
    implicitHeight: stacked ? labelText.implicitHeight + 2 + valueBelow.implicitHeight + 24
                            : Math.max(18, labelText.implicitHeight, valueText.implicitHeight) + 28
    // The room between the icon and the chevron, shared by label and value:
    // the label keeps its words (wrapping to a second line if it must) and
    // the value gives way first, down to its own share.
    readonly property real textRoom: width - 16 - 18 - 12 - 8 - (tappable ? 6 + 18 + 16 : 16)
    readonly property real sideBySideLabelRoom: Math.min(labelLine.implicitWidth + 2,
                                                         Math.max(textRoom - valueLine.implicitWidth - 2, textRoom * 0.55))
    // Side by side, a long label would be cut short or a long value broken
    // inside a word: then the value goes under the label, with the whole room.
    readonly property bool stacked: value.length > 0
                                    && (labelLine.implicitWidth > 1.8 * sideBySideLabelRoom
                                        || valueWord.implicitWidth + 2 > textRoom - sideBySideLabelRoom)
    readonly property real labelRoom: stacked ? textRoom : sideBySideLabelRoom

    // Each text on one line, shaped as drawn, unseen: the widths they would like.
    Text { id: labelLine; visible: false; font: labelText.font; text: tile.label }
    Text { id: valueLine; visible: false; font: valueText.font; text: tile.value }
    // The value's longest word, which must fit whole.
    Text {
        id: valueWord
        visible: false
        font: valueText.font
        text: tile.value.split(/\s+/).reduce((longest, word) => word.length > longest.length ? word : longest, "")
    }
    onTapped: tile.activated()

    Rectangle {
        anchors.fill: parent
        radius: 12
        color: tile.pressed ? Qt.rgba(AppTheme.accent.r, AppTheme.accent.g, AppTheme.accent.b, 0.12) : "transparent"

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
            id: labelText
            slot: "bodyLarge"
            anchors.left: glyph.right
            anchors.leftMargin: 12
            width: Math.max(0, tile.labelRoom)
            anchors.verticalCenter: parent.verticalCenter
            // Stacked, label and value are centred together.
            anchors.verticalCenterOffset: tile.stacked ? -(valueBelow.implicitHeight + 2) / 2 : 0
            text: tile.label
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
        }
        StyledText {
            id: valueText
            slot: "bodyMedium"
            anchors.right: chevron.visible ? chevron.left : parent.right
            anchors.rightMargin: chevron.visible ? 6 : 16
            anchors.verticalCenter: parent.verticalCenter
            visible: !tile.stacked
            width: Math.max(0, Math.min(valueLine.implicitWidth + 2, tile.textRoom - labelText.width))
            horizontalAlignment: Text.AlignRight
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
            text: tile.value
            font.weight: Font.DemiBold
            color: tile.toneColor
        }
        // The value under the label when side by side would not do (stacked).
        StyledText {
            id: valueBelow
            slot: "bodyMedium"
            visible: tile.stacked
            anchors.left: labelText.left
            anchors.top: labelText.bottom
            anchors.topMargin: 2
            width: Math.max(0, tile.textRoom)
            wrapMode: Text.WordWrap
            maximumLineCount: 3
            elide: Text.ElideRight
            text: tile.value
            font.weight: Font.DemiBold
            color: tile.toneColor
        }
        Icon {
            id: chevron
            visible: tile.tappable
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            name: tile.LayoutMirroring.enabled ? "chevron_left" : "chevron_right"
            size: 18
            color: AppTheme.textDimmed
        }
    }
}
