import QtQuick
import Halyard

// The screen at "/debug-log": the debug log view bound to the activity holder.
DebugLogView {
    id: screen

    routeName: "/debug-log"
    readonly property ActivityProvider activity: ActivityProvider

    exportText: activity.exportText

    onCopyRequested: text => {
        AppShell.copyText(text)
        screen.showCopied()
    }
    onClearRequested: screen.activity.requestClear()
}
