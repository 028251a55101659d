import QtQuick
import Halyard

// The screen at "/debug-log": the debug log view bound to the activity holder.
DebugLogView {
    id: screen

    routeName: "/debug-log"
    readonly property ActivityProvider activity: ActivityProvider

    // As a person reads it: in words, in the UI language.
    exportText: activity.readableText

    onCopyRequested: text => {
        AppShell.copyText(text)
        screen.showCopied()
    }
    onClearRequested: screen.activity.requestClear()
}
