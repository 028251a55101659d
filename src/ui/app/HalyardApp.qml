import QtQuick
import QtQuick.Controls
import Halyard

// The root of the UI once the services are ready: the theme follows the
// settings, and one navigation stack of named routes starts with exactly one
// page — the main shell once the current terms are accepted, else the consent.
FocusScope {
    id: app
    readonly property string title: "Halyard"
    property string initialRoute: SettingsProvider.termsAccepted ? "/" : "/consent"
    readonly property alias stack: stack

    // Pages are of many types; each carries the `routeName` it was pushed with.
    function routeOf(page) {
        return page && page.routeName !== undefined ? page.routeName : ""
    }

    // The keys every screen shares. Escape goes back one page, and on the
    // first page hides the panel; a dialog open on top takes it first.
    Keys.onEscapePressed: event => {
        if (stack.depth > 1)
            stack.pop()
        else
            AppShell.closePanel()
        event.accepted = true
    }
    Shortcut {
        sequences: ["Ctrl+Q"]
        onActivated: Qt.quit()
    }

    Binding {
        target: AppTheme
        property: "mode"
        value: SettingsProvider.themeMode
    }

    // Screens draw no backdrop of their own; this stands for the panel's window.
    Rectangle {
        anchors.fill: parent
        color: AppTheme.backdrop
    }

    StackView {
        id: stack
        objectName: "routeStack"
        focus: true
        // Every page carries the route name it was pushed under.
        readonly property string currentRoute: app.routeOf(currentItem)
        anchors.fill: parent
        // The page on top takes the keyboard: a pushed screen at once, and the
        // page beneath again after a pop, with its own focus where it was.
        onCurrentItemChanged: focusTop.restart()
        Component.onCompleted: {
            const name = Routes.has(app.initialRoute) ? app.initialRoute : "/"
            stack.push(Routes.build(name), {routeName: name}, StackView.Immediate)
        }
    }
    Timer {
        id: focusTop
        interval: 0
        onTriggered: if (stack.currentItem) stack.currentItem.forceActiveFocus()
    }
}
