import QtQuick
import QtQuick.Controls
import Halyard

// The gate in front of the app: the user reads the privacy policy and the
// terms (in the browser, or inside the panel where no browser opens them),
// ticks the box and continues to the main shell, or declines and may quit.
// Nothing else of the app is reachable from here. The title and the body
// scroll in the room the rest leaves them, so the document rows, the box and
// the buttons always show whole, in any language.
FocusScope {
    id: screen

    property string routeName: "/consent"
    // Not stored anywhere: every visit starts unticked.
    property bool agreed: false
    // The addresses for the language current when the screen is built.
    readonly property url privacyAddress: AppShell.privacyUrl()
    readonly property url termsAddress: AppShell.termsUrl()

    // A document the browser could not open is shown in the panel from the
    // copy that ships with the app; only when there is none either does the
    // screen say it failed.
    readonly property Component documentPage: Component {
        DocumentView {}
    }
    function open(address, title) {
        if (AppShell.openUrl(address) || !screen.visible)
            return
        const text = AppShell.documentText(address)
        const view = screen.StackView.view
        if (text.length > 0 && view)
            view.push(screen.documentPage, {routeName: "/document", title: title, documentText: text})
        else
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

    // The keyboard starts on the first control, the first time the screen
    // has it; coming back from a document it stays where it was.
    property bool _entered: false
    onActiveFocusChanged: {
        if (!activeFocus || _entered)
            return
        _entered = true
        const first = screen.nextItemInFocusChain(true)
        if (first)
            first.forceActiveFocus(Qt.TabFocusReason)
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
            readonly property bool overflows: contentHeight > height + 1
            width: frame.width
            height: Math.max(40, frame.height - 12 - 18 - 14 - documents.height - checkBox.height - 6
                                 - acceptButton.height - declineButton.height)
            contentHeight: scrolled.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            // Text that runs on below the fold is a stop for the keyboard,
            // which scrolls it; the bar shows, always, that there is more.
            activeFocusOnTab: overflows
            Accessible.role: Accessible.Pane
            Accessible.name: qsTr("consentTitle")
            ScrollBar.vertical: ScrollBar {
                objectName: "consentScrollBar"
                policy: scroller.overflows ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
            }
            Keys.onPressed: event => {
                const line = 36
                const page = Math.max(line, height - line)
                const highest = Math.max(0, contentHeight - height)
                let y = contentY
                switch (event.key) {
                case Qt.Key_Down: y += line; break
                case Qt.Key_Up: y -= line; break
                case Qt.Key_PageDown: y += page; break
                case Qt.Key_PageUp: y -= page; break
                case Qt.Key_End: y = highest; break
                case Qt.Key_Home: y = 0; break
                default: return
                }
                contentY = Math.max(0, Math.min(highest, y))
                event.accepted = true
            }

            Column {
                id: scrolled
                // Clear of the bar, which sits on the left right to left.
                x: scroller.overflows && screen.LayoutMirroring.enabled ? 10 : 0
                width: scroller.width - (scroller.overflows ? 10 : 0)
                Text {
                    objectName: "consentTitle"
                    width: parent.width
                    // Clear of the focus ring drawn round the region.
                    leftPadding: 6
                    rightPadding: 6
                    topPadding: 4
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
                    leftPadding: 6
                    rightPadding: 6
                    bottomPadding: 4
                    text: qsTr("consentBody")
                    wrapMode: Text.Wrap
                    lineHeight: 1.5
                    font.family: AppTheme.fontFamily
                    font.pixelSize: 12
                    color: AppTheme.textSecondary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            FocusRing { shown: scroller.activeFocus; inset: 0 }
        }
        Column {
            id: documents
            width: frame.width
            topPadding: 12
            spacing: 8
            DocumentRow {
                id: privacyRow
                objectName: "privacyRow"
                width: parent.width
                iconName: "privacy_tip"
                text: qsTr("privacyPolicy")
                onClicked: screen.open(screen.privacyAddress, text)
            }
            DocumentRow {
                id: termsRow
                objectName: "termsRow"
                width: parent.width
                iconName: "description"
                text: qsTr("consentTerms")
                onClicked: screen.open(screen.termsAddress, text)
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

    // Where the text goes on under the fold, it fades out.
    Rectangle {
        objectName: "consentFade"
        visible: scroller.overflows && scroller.contentY < scroller.contentHeight - scroller.height - 1
        x: frame.x + (screen.LayoutMirroring.enabled ? 10 : 0)
        y: frame.y + scroller.y + scroller.height - height
        width: scroller.width - 10
        height: 18
        gradient: Gradient {
            GradientStop { position: 0; color: "transparent" }
            GradientStop { position: 1; color: AppTheme.backdrop }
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
