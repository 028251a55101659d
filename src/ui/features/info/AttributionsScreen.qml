import QtQuick
import QtQuick.Controls
import Halyard

// The screen at "/attributions": the attributions view bound to the
// protection holder and the resolver catalogue.
AttributionsView {
    id: screen

    routeName: "/attributions"
    readonly property ProtectionProvider protection: ProtectionProvider

    blocklists: protection.blocklists
    installedVersions: protection.installedVersions
    lastChecked: protection.lastChecked
    resolvers: DnsSettingsProvider.catalogue

    // Whether the browser opened is not ours to report.
    onLinkRequested: url => AppShell.openUrl(url)
    onRouteRequested: name => {
        if (Routes.has(name) && screen.StackView.view)
            screen.StackView.view.push(Routes.build(name), {routeName: name})
    }
}
