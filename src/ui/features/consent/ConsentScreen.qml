import QtQuick
import QtQuick.Controls
import Halyard

// The gate in front of the app: the user reads the privacy policy and the
// terms in the browser, ticks the box and continues to the main shell, or
// declines and may quit. Nothing else of the app is reachable from here.
Item {
    id: screen

    property string routeName: "/consent"
    // Not stored anywhere: every visit starts unticked.
    property bool agreed: false
    // The addresses for the language current when the screen is built.
    readonly property url privacyAddress: AppShell.privacyUrl()
    readonly property url termsAddress: AppShell.termsUrl()

    function open(address) {
        const opened = AppShell.openUrl(address)
        if (!opened && screen.visible)
            snackBar.show(Localizer.text("consentLinkFailed", [address.toString()]))
    }

    function proceed() {
        SettingsProvider.requestAcceptTerms()
        const view = screen.StackView.view
        if (view)
            view.replace(null, Routes.build("/"), {routeName: "/"}, StackView.Immediate)
    }

    function decline() {
        declineDialog.open()
    }

    Column {
        id: frame
        width: Math.min(460, screen.width - 32)
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        spacing: 0

        Item { width: 1; height: 12 }
        HalyardWordmark {
            objectName: "consentWordmark"
            // At the start of the line: the right, right to left.
            anchors.left: parent.left
            height: 18
        }
        Item { width: 1; height: 14 }

        Flickable {
            id: scroller
            objectName: "consentScroll"
            width: frame.width
            height: frame.height - 12 - 18 - 14 - checkBox.height - 6 - acceptButton.height - declineButton.height
            contentHeight: scrolled.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: scroller.contentHeight > scroller.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff }

            // Keeps what has keyboard focus in view.
            function reveal(item) {
                const y = item.mapToItem(scrolled, 0, 0).y
                if (y < contentY)
                    contentY = y
                else if (y + item.height > contentY + height)
                    contentY = Math.min(contentHeight - height, y + item.height - height)
            }

            Column {
                id: scrolled
                width: scroller.width
                Text {
                    objectName: "consentTitle"
                    width: parent.width
                    text: qsTr("consentTitle")
                    wrapMode: Text.Wrap
                    lineHeight: 1.2
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 18
                    font.weight: Font.DemiBold
                    color: AppTheme.textPrimary
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                Item { width: 1; height: 6 }
                Text {
                    objectName: "consentBody"
                    width: parent.width
                    text: qsTr("consentBody")
                    wrapMode: Text.Wrap
                    lineHeight: 1.5
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 12
                    color: AppTheme.textSecondary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
                Item { width: 1; height: 12 }
                DocumentRow {
                    id: privacyRow
                    objectName: "privacyRow"
                    width: parent.width
                    iconName: "privacy_tip"
                    text: qsTr("privacyPolicy")
                    onActiveFocusChanged: if (activeFocus) scroller.reveal(this)
                    onClicked: screen.open(screen.privacyAddress)
                }
                Item { width: 1; height: 8 }
                DocumentRow {
                    id: termsRow
                    objectName: "termsRow"
                    width: parent.width
                    iconName: "description"
                    text: qsTr("consentTerms")
                    onActiveFocusChanged: if (activeFocus) scroller.reveal(this)
                    onClicked: screen.open(screen.termsAddress)
                }
            }
        }

        ThemedCheckBox {
            id: checkBox
            objectName: "consentCheckbox"
            width: frame.width
            topPadding: 8
            bottomPadding: 4
            text: qsTr("consentCheckbox")
            checked: screen.agreed
            onCheckedChanged: screen.agreed = checked
        }
        Item { width: 1; height: 6 }
        ThemedButton {
            id: acceptButton
            objectName: "consentAccept"
            width: frame.width
            variant: "filled"
            minimumHeight: 38
            topPadding: 8
            bottomPadding: 8
            text: qsTr("consentAccept")
            enabled: screen.agreed
            onClicked: screen.proceed()
        }
        ThemedButton {
            id: declineButton
            objectName: "consentDecline"
            width: frame.width
            variant: "text"
            minimumHeight: 34
            topPadding: 4
            bottomPadding: 4
            labelColor: AppTheme.textDimmed
            labelWeight: Font.Normal
            text: qsTr("consentDecline")
            onClicked: screen.decline()
        }
    }

    ModalDialog {
        id: declineDialog
        objectName: "declineDialog"
        heading: qsTr("consentDeclineTitle")
        body: qsTr("consentDeclineBody")
        rejectText: qsTr("consentDeclineBack")
        acceptText: qsTr("quit")
        onAnswered: answer => { if (answer) Qt.quit() }
    }

    SnackBarHost {
        id: snackBar
        objectName: "consentSnackBar"
    }
}
