pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Halyard

// What the privacy screen shows: local first, what never leaves the
// computer, the data inventory, the resolvers the app can talk to, and the
// no-interception notice. PrivacyScreen binds the resolver catalogue.
ScreenPage {
    id: view

    title: qsTr("privacyPolicy")

    // dnsProvider records (name, operatorName, privacyUrl); stand-ins work as well.
    property var resolvers: []

    signal linkRequested(string url)

    // Data, collected, where, retention: keys, except the dash, shown as it is.
    readonly property var inventory: [
        ["privacyItemDnsQueries", "privacyCollectedNo", "privacyWhereDevice", "privacyRetentionSession"],
        ["privacyItemCounters", "privacyCollectedNo", "privacyWhereDevice", "privacyRetentionSession"],
        ["privacyItemSettings", "privacyCollectedNo", "privacyWhereDevice", "privacyRetentionUntilRemoved"],
        ["privacyItemActivity", "privacyCollectedNo", "privacyWhereDevice", "privacyRetentionSession"],
        ["privacyItemDiagnostics", "privacyCollectedNo", "privacyWhereDevice", "privacyRetentionSession"],
        ["privacyItemAccount", "privacyCollectedNone", "\u2014", "\u2014"],
        ["privacyItemCrash", "privacyCollectedNone", "\u2014", "\u2014"],
        ["privacyItemTraffic", "privacyCollectedNone", "\u2014", "\u2014"],
        ["privacyItemPayload", "privacyCollectedNone", "\u2014", "\u2014"]
    ]
    readonly property var columnKeys: ["privacyColData", "privacyColCollected", "privacyColWhere", "privacyColRetention"]

    function cellText(key) {
        return key === "\u2014" ? key : qsTr(key)
    }

    SectionCard {
        objectName: "localFirstCard"
        width: parent.width
        padding: 20
        marginV: 8
        Column {
            width: parent.width
            spacing: 10
            StyledText {
                slot: "titleLarge"
                width: parent.width
                wrapMode: Text.Wrap
                text: qsTr("privacyLocalFirst")
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            StyledText {
                slot: "bodyMedium"
                width: parent.width
                wrapMode: Text.Wrap
                lineHeight: 1.6
                text: qsTr("privacyLocalFirstBody")
            }
        }
    }

    SectionHeader { title: qsTr("privacyNeverLeaves") }
    SectionCard {
        objectName: "neverLeavesCard"
        width: parent.width
        Column {
            width: parent.width
            Repeater {
                model: ["privacyNeverIp", "privacyNeverDns", "privacyNeverDomains", "privacyNeverPayload",
                        "privacyNeverMessages", "privacyNeverCredentials"]
                delegate: PointRow {
                    required property string modelData
                    width: parent.width
                    mark: "close"
                    markColor: AppTheme.crossMark
                    text: qsTr(modelData)
                }
            }
        }
    }

    SectionHeader { title: qsTr("privacyDataInventory") }
    SectionCard {
        objectName: "inventoryCard"
        width: parent.width
        padding: 12
        // Wider than the card in the narrow panel: it scrolls sideways.
        Flickable {
            id: table
            objectName: "inventoryTable"
            width: parent.width
            height: grid.implicitHeight
            contentWidth: grid.implicitWidth
            contentHeight: grid.implicitHeight
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true
            ScrollBar.horizontal: ScrollBar { policy: table.contentWidth > table.width ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }
            Accessible.role: Accessible.Table
            Accessible.name: qsTr("privacyDataInventory")
            // It opens where reading starts, with the Data column in view:
            // the right end, right to left.
            readonly property bool mirrored: LayoutMirroring.enabled
            readonly property real startX: mirrored ? Math.max(0, contentWidth - width) : 0
            function showStart() { contentX = startX }
            onStartXChanged: showStart()
            // A stop for the keyboard: Left and Right scroll it sideways.
            activeFocusOnTab: contentWidth > width
            Keys.onPressed: event => {
                if (event.key !== Qt.Key_Left && event.key !== Qt.Key_Right)
                    return
                const step = (event.key === Qt.Key_Right ? 60 : -60)
                contentX = Math.max(0, Math.min(contentWidth - width, contentX + step))
                event.accepted = true
            }
            FocusRing { parent: table; shown: table.activeFocus; inset: 0 }
            Grid {
                id: grid
                columns: 4
                columnSpacing: 14
                rowSpacing: 8
                bottomPadding: 10
                Repeater {
                    model: view.columnKeys
                    delegate: StyledText {
                        required property string modelData
                        slot: "bodySmall"
                        font.weight: Font.Bold
                        color: AppTheme.textPrimary
                        text: qsTr(modelData)
                        Accessible.role: Accessible.ColumnHeader
                        Accessible.name: text
                    }
                }
                Repeater {
                    model: view.inventory.length * 4
                    delegate: StyledText {
                        required property int index
                        readonly property string key: view.inventory[Math.floor(index / 4)][index % 4]
                        slot: "bodySmall"
                        color: index % 4 === 0 ? AppTheme.textPrimary : AppTheme.textSecondary
                        text: view.cellText(key)
                        Accessible.role: Accessible.Cell
                        Accessible.name: text
                    }
                }
            }
        }
    }

    SectionHeader { title: qsTr("privacyResolvers") }
    SectionCard {
        objectName: "resolversCard"
        width: parent.width
        padding: 0
        Column {
            width: parent.width
            leftPadding: 16
            rightPadding: 16
            topPadding: 14
            bottomPadding: 6
            StyledText {
                slot: "bodySmall"
                width: parent.width - 32
                wrapMode: Text.Wrap
                lineHeight: 1.5
                text: qsTr("privacyResolversBody")
            }
            Item { width: 1; height: 8 }
            Repeater {
                model: view.resolvers
                delegate: LinkRow {
                    required property var modelData
                    objectName: "resolver_" + modelData.id
                    width: parent.width - 32
                    sidePadding: 0
                    title: modelData.name
                    subtitle: modelData.operatorName
                    onOpened: view.linkRequested(modelData.privacyUrl)
                }
            }
            StyledText {
                slot: "bodySmall"
                width: parent.width - 32
                topPadding: 4
                bottomPadding: 10
                wrapMode: Text.Wrap
                lineHeight: 1.5
                color: AppTheme.textDimmed
                text: qsTr("privacyResolverNotAffiliated")
            }
        }
    }

    InfoBanner {
        width: parent.width
        icon: "verified_user"
        message: qsTr("privacyNoMitmNotice")
    }
}
