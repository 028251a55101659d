import QtQuick
import QtQuick.Controls

// A modal question with two text buttons: `rejectText` answers false,
// `acceptText` true. Escape, a click outside or closing it otherwise gives
// no answer. Focus starts on the first button, so Enter keeps things as
// they are, and goes back to whoever had it when the dialog closes. Screen
// readers read the title and the body as the dialog's text.
Dialog {
    id: dialog

    property string heading: ""
    property string body: ""
    property string rejectText: ""
    property string acceptText: ""
    // true or false; emitted only for a chosen button.
    signal answered(bool answer)

    parent: Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    anchors.centerIn: parent
    width: parent ? Math.min(parent.width - 32, 320) : 240
    padding: 20
    topPadding: 20
    bottomPadding: 8

    // Screen readers name the dialog by its title (drawn in the content).
    title: heading

    property Item returnFocusTo: null
    onAboutToShow: returnFocusTo = dialog.parent ? dialog.parent.Window.activeFocusItem : null
    onOpened: rejectButton.forceActiveFocus(Qt.TabFocusReason)
    onClosed: {
        // Quitting may have taken the page away meanwhile.
        if (returnFocusTo && returnFocusTo.visible)
            returnFocusTo.forceActiveFocus(Qt.TabFocusReason)
        returnFocusTo = null
    }

    background: Rectangle {
        radius: 16
        color: AppTheme.surface
        border.width: AppTheme.isLight ? 0 : 1
        border.color: AppTheme.border
    }

    Overlay.modal: Rectangle { color: AppTheme.scrim }

    header: Item { implicitHeight: 0 }

    contentItem: Column {
        spacing: 10
        Text {
            objectName: "dialogTitle"
            width: parent.width
            text: dialog.heading
            wrapMode: Text.Wrap
            font.family: AppTheme.fontFamily
            font.pixelSize: 18
            font.weight: Font.Bold
            color: AppTheme.textPrimary
            Accessible.role: Accessible.Heading
            Accessible.name: text
        }
        Text {
            objectName: "dialogBody"
            width: parent.width
            text: dialog.body
            wrapMode: Text.Wrap
            lineHeight: 1.3
            font.family: AppTheme.fontFamily
            font.pixelSize: 14
            color: AppTheme.textSecondary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    footer: Item {
        implicitHeight: buttons.implicitHeight + 12
        Row {
            id: buttons
            anchors.right: parent.right
            anchors.rightMargin: 12
            anchors.top: parent.top
            spacing: 4
            ThemedButton {
                id: rejectButton
                objectName: "dialogReject"
                variant: "text"
                text: dialog.rejectText
                ringShown: activeFocus
                KeyNavigation.right: acceptButton
                KeyNavigation.tab: acceptButton
                onClicked: { dialog.close(); dialog.answered(false) }
            }
            ThemedButton {
                id: acceptButton
                objectName: "dialogAccept"
                variant: "text"
                text: dialog.acceptText
                ringShown: activeFocus
                KeyNavigation.left: rejectButton
                KeyNavigation.tab: rejectButton
                onClicked: { dialog.close(); dialog.answered(true) }
            }
        }
    }
}
