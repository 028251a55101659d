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
