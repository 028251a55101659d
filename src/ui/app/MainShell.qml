import QtQuick
import QtQuick.Controls
import Halyard

// The screen at "/": the home panel is its whole content.
FocusScope {
    id: shell
    readonly property int bottomInset: 8
    property string routeName: "/"
    // The holders the home panel shows; the services are ready before the shell exists.
    readonly property EngineProvider engine: EngineProvider
    readonly property DnsSettingsProvider dnsSettings: DnsSettingsProvider
    readonly property ProfilesProvider profiles: ProfilesProvider

    PanelHome {
        id: home
        objectName: "panelHome"
        anchors.fill: parent
        anchors.bottomMargin: shell.bottomInset
        focus: true
        engineState: shell.engine.state
        pendingGuidance: shell.engine.pendingGuidance
        guidanceAction: shell.engine.guidanceAction
        lastError: shell.engine.lastError
        providerName: shell.dnsSettings.providerName
        // Read again when the language changes: the name is in the UI language.
        networkName: { Localizer.language; return shell.profiles.active.name }
        onToggleRequested: shell.engine.requestToggle()
        onGuidanceActionRequested: shell.engine.requestGuidanceAction()
        // Screens that are not part of this build have no route yet; their
        // rows then lead nowhere rather than to a stand-in.
        onOpenRoute: name => {
            if (Routes.has(name) && shell.StackView.view)
                shell.StackView.view.push(Routes.build(name), {routeName: name})
        }
        onQuitRequested: Qt.quit()
    }
}
