import QtQuick
import Halyard

// One entry's full licence text, opened from the open-source licences
// screen: the licence's name and the project's home page above the text,
// selectable and read-only in a monospaced face. The bar's title is the
// entry's name. Licence texts are English and stay left to right, also in
// a right-to-left language.
ScreenPage {
    id: view

    property string licenceId: ""
    property string licenceName: ""
    property string homepage: ""
    // The notices and the licence, as the catalogue ships them.
    property string licenceText: ""

    // The texts come wrapped for a terminal's 72 columns; the panel holds
    // about 30 monospaced ones, so each of those lines would break in two
    // and leave a ragged stub. A line that continues a long one joins it;
    // short lines (titles, copyright lines), list items, indented blocks
    // and blank lines stay as they are. Only white space changes.
    function reflow(text) {
        const lines = text.split("\n")
        const out = []
        const listItem = /^\s*([-*\u2022]|\d+[.)]|\([0-9a-z]+\)|[a-z][.)])\s/
        // Qt 6.4's JavaScript has no trimStart and trimEnd.
        const indent = line => line.length - line.replace(/^\s+/, "").length
        const trimEnd = line => line.replace(/\s+$/, "")
        let previous = ""
        for (const line of lines) {
            const joins = out.length > 0 && trimEnd(previous).length >= 60 && line.trim().length > 0
                && indent(line) === indent(previous) && !listItem.test(line)
            if (joins)
                out[out.length - 1] = trimEnd(out[out.length - 1]) + " " + line.trim()
            else
                out.push(line)
            previous = line
        }
        return out.join("\n")
    }

    // Moves the body so that a part of the text (the cursor as the arrow
    // keys move it) is in view: the text is far taller than the panel.
    function keepInView(rect) {
        const body = view.scroller
        const top = licenceBody.mapToItem(body.contentItem, rect.x, rect.y).y
        const margin = 24
        if (top - margin < body.contentY + body.topMargin)
            body.contentY = Math.max(-body.topMargin, top - margin - body.topMargin)
        else if (top + rect.height + margin > body.contentY + body.height)
            body.contentY = Math.min(body.contentHeight - body.height, top + rect.height + margin - body.height)
    }

    SectionCard {
        objectName: "licenceHeader"
        width: parent.width
        Column {
            width: parent.width
            spacing: 4
            // The bar may cut a long name short; here it shows whole.
            StyledText {
                objectName: "licenceEntryName"
                slot: "titleMedium"
                width: parent.width
                // Set, so that it mirrors: a Latin name would keep to the left.
                horizontalAlignment: Text.AlignLeft
                wrapMode: Text.Wrap
                text: view.title
            }
            StyledText {
                objectName: "licenceTitle"
                slot: "bodyMedium"
                width: parent.width
                horizontalAlignment: Text.AlignLeft
                wrapMode: Text.Wrap
                text: view.licenceName
            }
            StyledText {
                objectName: "licenceHomepage"
                slot: "bodySmall"
                width: parent.width
                visible: text.length > 0
                // On the reading's start side like the lines above; the
                // address itself still reads left to right.
                horizontalAlignment: Text.AlignLeft
                elide: Text.ElideRight
                text: view.homepage
            }
        }
    }

    // A card as SectionCard draws it, but without its shadow: a shadow is a
    // texture of the card's size, and a long licence is taller than the
    // largest texture the GPU allows.
    Item {
        objectName: "licenceCard"
        width: parent.width
        height: licenceBody.height + 2 * 12 + 2 * 8
        Rectangle {
            anchors.fill: parent
            anchors.leftMargin: 12
            anchors.rightMargin: 12
            anchors.topMargin: 8
            anchors.bottomMargin: 8
            radius: 14
            color: AppTheme.sectionCard
            border.width: 0.8
            border.color: AppTheme.sectionCardBorder
        }
        TextEdit {
            id: licenceBody
            objectName: "licenceText"
            x: 24
            y: 20
            width: parent.width - 48
            text: view.reflow(view.licenceText)
            readOnly: true
            selectByMouse: true
            selectByKeyboard: true
            cursorVisible: false
            activeFocusOnTab: true
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            LayoutMirroring.enabled: false
            horizontalAlignment: TextEdit.AlignLeft
            font.family: "monospace"
            font.pixelSize: 12
            color: AppTheme.textSecondary
            selectionColor: AppTheme.accent
            selectedTextColor: AppTheme.textOnAccent
            // Text to read and select, not to edit: a screen reader must not
            // offer typing into it.
            Accessible.role: Accessible.StaticText
            Accessible.selectableText: true
            Accessible.name: Texts.commaList(view.title, view.licenceName)
            Accessible.readOnly: true
            onCursorRectangleChanged: if (activeFocus) view.keepInView(cursorRectangle)
            // The body brings a focused item's end into view when it is taller
            // than the page, which here is the end of the licence; once it has,
            // go back to where the cursor is.
            onActiveFocusChanged: if (activeFocus) showCursor.restart()
            Timer {
                id: showCursor
                interval: 0
                onTriggered: view.keepInView(licenceBody.cursorRectangle)
            }
            // A page at a time: the body moves by what shows under the bar,
            // and the cursor goes along so that the arrows go on from there.
            Keys.onPressed: event => {
                if (event.key !== Qt.Key_PageDown && event.key !== Qt.Key_PageUp)
                    return
                event.accepted = true
                const body = view.scroller
                const step = (body.height - body.topMargin) * 0.9 * (event.key === Qt.Key_PageDown ? 1 : -1)
                const before = body.contentY
                body.contentY = Math.max(-body.topMargin, Math.min(body.contentHeight - body.height, before + step))
                if (body.contentY === before) {
                    licenceBody.cursorPosition = step > 0 ? licenceBody.length : 0
                    return
                }
                // The first whole line under the bar, where keepInView leaves it be.
                const top = licenceBody.mapFromItem(body.contentItem, 0, body.contentY + body.topMargin + 40).y
                licenceBody.cursorPosition = licenceBody.positionAt(0, Math.max(0, Math.min(licenceBody.height - 1, top)))
            }
            FocusRing {
                shown: licenceBody.activeFocus
                inset: -6
            }
        }
    }
}
