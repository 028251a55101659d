import QtQuick
import Halyard

// A legal document read inside the panel, from the copy that ships with the
// app, where no browser could open it: its name in the bar, the text in a
// card. The body scrolls by keys like every screen's; the text itself is a
// stop for the keyboard and for screen readers, which read it whole.
ScreenPage {
    id: view

    // The document's body as rich text (AppShell.documentText).
    property string documentText: ""

    SectionCard {
        objectName: "documentCard"
        width: parent.width
        padding: 16
        Text {
            id: body
            objectName: "documentText"
            width: parent.width
            text: view.documentText
            textFormat: Text.RichText
            wrapMode: Text.Wrap
            lineHeight: 1.35
            font.family: AppTheme.fontFamily
            font.pixelSize: 13
            color: AppTheme.textSecondary
            activeFocusOnTab: true
            Accessible.role: Accessible.StaticText
            Accessible.name: view.title
            Accessible.description: view.documentText.replace(/<[^>]*>/g, " ").replace(/\s+/g, " ").trim()
            Accessible.focusable: true
            FocusRing { shown: body.activeFocus; inset: -6 }
        }
    }
}
