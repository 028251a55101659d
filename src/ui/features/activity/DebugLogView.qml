import QtQuick
import QtQuick.Controls
import Halyard

// What the debug log screen shows: the activity log as the plain text of its
// export, selectable, with copy and clear in the bar. It takes the text and
// emits what the user asked for; DebugLogScreen binds both to the holder.
ScreenPage {
    id: view

    title: qsTr("debugLog")

    // The export as it was when the holder last notified: shown and copied.
    property string exportText: ""

    signal copyRequested(string text)
    signal clearRequested()

    function showCopied() {
        snackBar.show(qsTr("logCopied"))
    }

    // The arrows move the log's hidden cursor; the page follows it, so the
    // keyboard reads on below the fold.
    function keepInView(rect) {
        const body = view.scroller
        const top = logText.mapToItem(body.contentItem, rect.x, rect.y).y
        const margin = 24
        if (top - margin < body.contentY + body.topMargin)
            body.contentY = Math.max(-body.topMargin, top - margin - body.topMargin)
        else if (top + rect.height + margin > body.contentY + body.height)
            body.contentY = Math.min(body.contentHeight - body.height, top + rect.height + margin - body.height)
    }

    actions: [
        PressableScale {
            objectName: "copyLog"
            width: 40
            height: 40
            accessibleName: qsTr("copy")
            onTapped: view.copyRequested(view.exportText)
            Icon {
                anchors.centerIn: parent
                name: "copy_all"
                size: 20
                color: AppTheme.textPrimary
            }
            HoverHandler { id: copyHover }
            ToolTipText { visible: copyHover.hovered; text: qsTr("copy") }
        },
        PressableScale {
            objectName: "clearLog"
            width: 40
            height: 40
            accessibleName: qsTr("clear")
            onTapped: view.clearRequested()
            Icon {
                anchors.centerIn: parent
                name: "delete_outline"
                size: 20
                color: AppTheme.textPrimary
            }
            HoverHandler { id: clearHover }
            ToolTipText { visible: clearHover.hovered; text: qsTr("clear") }
        }
    ]

    InfoBanner {
        width: parent.width
        icon: "lock"
        message: qsTr("debugLogNotice")
    }

    SectionCard {
        objectName: "logCard"
        width: parent.width
        TextEdit {
            id: logText
            objectName: "logText"
            width: parent.width
            text: view.exportText
            readOnly: true
            selectByMouse: true
            selectByKeyboard: true
            cursorVisible: false
            activeFocusOnTab: true
            wrapMode: TextEdit.Wrap
            textFormat: TextEdit.PlainText
            font.family: "monospace"
            font.pixelSize: 12
            color: AppTheme.textSecondary
            selectionColor: AppTheme.accent
            selectedTextColor: AppTheme.textOnAccent
            // Text to read and select, not to edit: a screen reader must not
            // offer typing into it.
            Accessible.role: Accessible.StaticText
            Accessible.selectableText: true
            Accessible.name: qsTr("debugLog")
            Accessible.readOnly: true
            onCursorRectangleChanged: if (activeFocus) view.keepInView(cursorRectangle)
            // The body brings a focused item's end into view when it is taller
            // than the page, which here is the end of the log; once it has, go
            // back to where the cursor is.
            onActiveFocusChanged: if (activeFocus) showCursor.restart()
            Timer {
                id: showCursor
                interval: 0
                onTriggered: view.keepInView(logText.cursorRectangle)
            }
            FocusRing { shown: logText.activeFocus; inset: -6 }
        }
    }
}
