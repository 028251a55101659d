import QtQuick
import QtTest
import Halyard
import "screen_helpers.js" as H

// The debug log screen's content on its own, handed export texts as the
// activity holder would publish them.
TestCase {
    id: testCase
    name: "DebugLogView"
    when: windowShown
    visible: true
    width: 420
    height: 700

    readonly property string emptyExport: "Halyard activity log\nexported: 2026-12-16T20:00:00\nentries: 0\n\n"

    Component {
        id: viewComponent
        DebugLogView { width: 420; height: 700 }
    }

    SignalSpy { id: copySpy; signalName: "copyRequested" }
    SignalSpy { id: clearSpy; signalName: "clearRequested" }

    function makeView(text) {
        const view = createTemporaryObject(viewComponent, testCase, {exportText: text})
        verify(view)
        copySpy.target = view
        clearSpy.target = view
        copySpy.clear()
        clearSpy.clear()
        waitForRendering(view)
        return view
    }

    function test_shows_the_export_selectable_and_read_only() {
        const view = makeView(emptyExport)
        const text = H.findChild(view, "logText")
        compare(text.text, emptyExport)
        verify(text.readOnly)
        verify(text.selectByMouse)
        // A new event arrives with the holder's next notification.
        view.exportText = emptyExport.replace("entries: 0", "entries: 1") + "20:01 [engine] Protected\n"
        verify(text.text.endsWith("[engine] Protected\n"))
    }

    // A log longer than the screen: the keyboard reads on through it, the
    // page following the cursor, and the ring shows where the focus is.
    function test_the_keyboard_reads_a_long_log_to_its_end() {
        let lines = emptyExport
        for (let i = 0; i < 120; ++i)
            lines += "20:" + String(i).padStart(2, "0") + " [engine] Protected\n"
        const view = makeView(lines)
        const text = H.findChild(view, "logText")
        text.forceActiveFocus(Qt.TabFocusReason)
        verify(H.findChild(text, "focusRing").visible)
        const body = view.scroller
        // Focus keeps the view at the cursor, the log's start.
        wait(0)
        const top = body.contentY
        verify(top + body.topMargin <= text.mapToItem(body.contentItem, 0, 0).y)
        keyClick(Qt.Key_End, Qt.ControlModifier)
        verify(body.contentY > top + body.height)
        keyClick(Qt.Key_Home, Qt.ControlModifier)
        // The log's first line is in view again, under the bar.
        verify(body.contentY + body.topMargin <= text.mapToItem(body.contentItem, 0, 0).y)
    }

    function test_copy_takes_the_text_shown_and_clear_asks_at_once() {
        const view = makeView(emptyExport + "20:01 [engine] Protected\n")
        mouseClick(H.findChild(view, "clearLog"))
        compare(clearSpy.count, 1)
        // The holder answers with the header lines only; copy takes what is shown.
        view.exportText = emptyExport
        H.findChild(view, "copyLog").forceActiveFocus()
        keyClick(Qt.Key_Return)
        compare(copySpy.count, 1)
        compare(copySpy.signalArguments[0][0], emptyExport)
        view.showCopied()
        compare(view.snackBar.message, Localizer.text("logCopied"))
    }
}
