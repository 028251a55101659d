import QtQuick
import Halyard

// The screen at "/privacy": the privacy view with the resolver catalogue.
PrivacyView {
    routeName: "/privacy"
    resolvers: DnsSettingsProvider.catalogue
    // Whether the browser opened is not ours to report.
    onLinkRequested: url => AppShell.openUrl(url)
}
