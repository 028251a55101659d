import QtQuick
import QtQuick.Controls

// The theme's three buttons: "filled" (the elevated button), "outlined" and
// "text". Enter, Return and Space press it; screen readers see a button
// named by its label, with the press action a click has.
AbstractButton {
    id: button

    property string variant: "filled" // "filled", "outlined" or "text"
    property color tint: AppTheme.accent
    property color labelColor: variant === "filled" ? AppTheme.textOnPrimary : tint
    property int labelSize: variant === "text" ? 14 : 16
    property int labelWeight: variant === "text" ? Font.DemiBold : Font.Bold
    property real minimumHeight: variant === "text" ? 36 : 56
    // The ring shows for focus that came from the keyboard; a popup's
    // buttons, which get theirs as it opens, show it for any focus.
    property bool ringShown: visualFocus

    implicitWidth: Math.max(variant === "text" ? 88 : 0,
                            // A pixel to spare: the label wraps when its room falls short by a rounding.
                            Math.ceil(captionMetrics.advanceWidth) + 1 + iconSpace + leftPadding + rightPadding)
    implicitHeight: Math.max(minimumHeight, implicitContentHeight + topPadding + bottomPadding)
    leftPadding: variant === "text" ? 16 : 24
    rightPadding: leftPadding
    topPadding: variant === "text" ? 8 : 16
    bottomPadding: topPadding
    focusPolicy: Qt.StrongFocus
    opacity: enabled ? 1 : 0.45

    Accessible.role: Accessible.Button
    Accessible.name: text
    // Qt 6.4's Qt Quick reports no disabled state to screen readers; they
    // hear it in the description instead.
    Accessible.description: enabled ? "" : qsTr("unavailable")
    Accessible.onPressAction: if (button.enabled) button.clicked()

    Keys.onReturnPressed: event => { if (button.enabled) button.clicked(); event.accepted = true }
    Keys.onEnterPressed: event => { if (button.enabled) button.clicked(); event.accepted = true }

    // A Material icon before the label, at 16; none when empty.
    property string iconName: ""

    // The label's own width, measured outside the content item so that the
    // button's natural width never depends on the width it was given.
    readonly property real iconSpace: iconName.length > 0 ? 22 : 0
    TextMetrics {
        id: captionMetrics
        text: button.text
        font.family: AppTheme.fontFamily
        font.pixelSize: button.labelSize
        font.weight: button.labelWeight
        font.letterSpacing: 0.5
    }

    contentItem: Row {
        spacing: 6
        Icon {
            visible: button.iconName.length > 0
            size: 16
            name: button.iconName
            color: button.labelColor
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            width: Math.min(implicitWidth, button.availableWidth - button.iconSpace)
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            // A label longer than the button is wide (a translation) takes
            // a second line, and the button grows, rather than losing its end.
            wrapMode: Text.Wrap
            font.family: AppTheme.fontFamily
            font.pixelSize: button.labelSize
            font.weight: button.labelWeight
            font.letterSpacing: 0.5
            color: button.labelColor
        }
    }

    background: Rectangle {
        radius: button.variant === "text" ? 8 : 12
        color: button.variant === "filled"
               ? (button.down ? Qt.darker(button.tint, 1.15) : button.tint)
               : (button.down || button.hovered ? Qt.rgba(button.tint.r, button.tint.g, button.tint.b, 0.12) : "transparent")
        border.width: button.variant === "outlined" ? 1.5 : 0
        border.color: button.tint
        FocusRing { shown: button.ringShown; radius: parent.radius + 2 }
    }
}
