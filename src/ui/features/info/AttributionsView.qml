pragma ComponentBehavior: Bound
import QtQuick
import Halyard

// What the attributions screen shows: when the lists were last checked, the
// blocklists and resolvers with their sources and licences, and the way to
// the licences of the software Halyard is built from. AttributionsScreen
// binds the protection holder and the resolver catalogue.
ScreenPage {
    id: view

    title: qsTr("attributions")

    // blocklist records (id, name, source, license, version, entryCount, sourceUrl).
    property var blocklists: []
    // The installed version of a list by its id; a list not installed is absent.
    property var installedVersions: ({})
    // dnsProvider records (id, name, operatorName, privacyUrl).
    property var resolvers: []
    // When the lists were last checked; an invalid date when never.
    property date lastChecked: new Date(NaN)
    readonly property bool hasLastChecked: !isNaN(lastChecked.getTime())

    signal linkRequested(string url)
    signal routeRequested(string name)

    // Date and time to the second, in local time, as ISO 8601 writes them.
    function checkedText(when) {
        return Qt.formatDateTime(when, "yyyy-MM-dd'T'HH:mm:ss")
    }
    // Left-to-right runs (dates, versions, names) kept whole inside a
    // right-to-left line; without it "2025-10-17" reads "17-10-2025".
    function isolated(text) {
        return "\u2066" + text + "\u2069"
    }
    function versionOf(list) {
        return view.installedVersions[list.id] !== undefined ? view.installedVersions[list.id] : list.version
    }

    SectionHeader { title: qsTr("listUpdates") }
    SectionCard {
        objectName: "listUpdatesCard"
        width: parent.width
        padding: 18
        Column {
            width: parent.width
            spacing: 10
            StyledText {
                slot: "bodySmall"
                width: parent.width
                wrapMode: Text.Wrap
                lineHeight: 1.5
                text: qsTr("listUpdatesDaily")
            }
            StyledText {
                objectName: "lastCheckedText"
                visible: view.hasLastChecked
                slot: "bodySmall"
                width: parent.width
                wrapMode: Text.Wrap
                text: view.hasLastChecked ? qsTr("lastChecked").arg(view.isolated(view.checkedText(view.lastChecked))) : ""
            }
        }
    }

    SectionHeader { title: qsTr("blocklists") }
    SectionCard {
        objectName: "blocklistsCard"
        width: parent.width
        padding: 0
        Column {
            width: parent.width
            Repeater {
                model: view.blocklists
                delegate: Column {
                    id: list
                    required property var modelData
                    required property int index
                    width: parent.width
                    LinkRow {
                        objectName: "blocklist_" + list.modelData.id
                        width: parent.width
                        title: list.modelData.name
                        subtitle: view.isolated(list.modelData.source + " · " + list.modelData.license) + "\n"
                                  + qsTr("entriesCount", "", list.modelData.entryCount)
                                        .arg(Localizer.formatDecimal(list.modelData.entryCount, 0))
                                  + " · " + view.isolated(view.versionOf(list.modelData))
                        onOpened: view.linkRequested(list.modelData.sourceUrl)
                    }
                    CleanDivider { visible: list.index < view.blocklists.length - 1; width: parent.width; height: 1 }
                }
            }
        }
    }
    InfoBanner {
        width: parent.width
        icon: "balance"
        message: qsTr("blocklistLicenceNotice")
    }

    SectionHeader { title: qsTr("resolvers") }
    SectionCard {
        objectName: "resolversCard"
        width: parent.width
        padding: 0
        Column {
            width: parent.width
            Repeater {
                model: view.resolvers
                delegate: Column {
                    id: resolver
                    required property var modelData
                    required property int index
                    width: parent.width
                    LinkRow {
                        objectName: "resolver_" + resolver.modelData.id
                        width: parent.width
                        title: resolver.modelData.name
                        subtitle: resolver.modelData.operatorName
                        onOpened: view.linkRequested(resolver.modelData.privacyUrl)
                    }
                    CleanDivider { visible: resolver.index < view.resolvers.length - 1; width: parent.width; height: 1 }
                }
            }
        }
    }

    SectionHeader { title: qsTr("openSource") }
    SectionCard {
        objectName: "openSourceCard"
        width: parent.width
        padding: 0
        StatusTile {
            objectName: "licencesRow"
            width: parent.width
            icon: "code"
            label: qsTr("openSourceLicenses")
            tappable: true
            onActivated: view.routeRequested("/licences")
        }
    }

    StyledText {
        slot: "bodySmall"
        width: parent.width
        leftPadding: 24
        rightPadding: 24
        topPadding: 20
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        lineHeight: 1.5
        color: AppTheme.textDimmed
        text: qsTr("attributionsNotice")
    }
}
