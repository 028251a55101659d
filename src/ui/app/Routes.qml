pragma Singleton
import QtQuick

// The one place where screens get their route names. Screens never construct
// each other; they push a name from here.
QtObject {
    readonly property var table: ({
        "/": Qt.resolvedUrl("MainShell.qml"),
        "/consent": Qt.resolvedUrl("ConsentScreen.qml"),
        "/dns": Qt.resolvedUrl("DnsScreen.qml"),
        "/diagnostics": Qt.resolvedUrl("DiagnosticsScreen.qml"),
        "/autofix": Qt.resolvedUrl("AutoFixScreen.qml"),
        "/profiles": Qt.resolvedUrl("ProfilesScreen.qml"),
        "/debug-log": Qt.resolvedUrl("DebugLogScreen.qml"),
        "/settings": Qt.resolvedUrl("SettingsScreen.qml"),
        "/domain-rules": Qt.resolvedUrl("DomainRulesScreen.qml"),
        "/about": Qt.resolvedUrl("AboutScreen.qml"),
        "/privacy": Qt.resolvedUrl("PrivacyScreen.qml"),
        "/attributions": Qt.resolvedUrl("AttributionsScreen.qml"),
        "/licences": Qt.resolvedUrl("LicencesScreen.qml")
    })

    function has(name) {
        return table.hasOwnProperty(name)
    }

    // An unknown name falls back to the main shell.
    function build(name) {
        return has(name) ? table[name] : table["/"]
    }
}
