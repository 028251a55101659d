pragma ComponentBehavior: Bound
import QtQuick
import Halyard

// What the profiles screen shows: the active profile, what is remembered for
// this network, the automatic-profile switch, the catalogue with its
// recommendation, and the newest attempts. It takes values and emits what
// the user asked for; ProfilesScreen binds both to the holders.
ScreenPage {
    id: view

    title: qsTr("profiles")

    // compatibilityProfile records (stand-ins with the same fields work too).
    property var active: null
    property bool pinned: false
    property var profiles: []
    property string recommendedId: ""
    property bool hasRemembered: false
    property string rememberedName: ""
    property string transport: "unknown"
    property string country: ""
    property bool autoProfile: true
    // profileAttempt records, newest first.
    property var history: []
    // dnsProvider records, to name a profile's resolver.
    property var resolvers: []

    signal forgetRequested()
    signal autoFixRequested()
    signal autoProfileToggled(bool enabled)
    // The profile record chosen by hand.
    signal applyRequested(var profile)

    readonly property var transportKeys: ({
        wifi: "transportWifi", cellular: "transportCellular", ethernet: "transportEthernet",
        vpn: "transportVpn", none: "transportNone"
    })

    function showApplied(name) {
        snackBar.show(Localizer.text("profileApplied", [name]))
    }

    // A profile that sends lookups to the network's own resolver sends them
    // unencrypted: chosen by hand, it is confirmed first.
    property var pendingProfile: null
    function chooseProfile(profile) {
        if (profile.mode === "system") {
            pendingProfile = profile
            unencryptedDialog.open()
        } else {
            applyRequested(profile)
        }
    }

    function resolverName(id) {
        const hit = resolvers.find(r => r.id === id)
        return hit ? hit.name : (resolvers.length > 0 ? resolvers[0].name : id)
    }

    // The active profile.
    SectionCard {
        objectName: "activeCard"
        width: parent.width
        Column {
            width: parent.width
            spacing: 6
            Flow {
                width: parent.width
                spacing: 8
                StyledText { slot: "bodySmall"; text: qsTr("activeProfile") }
                StatusPill {
                    objectName: "pinnedPill"
                    visible: view.pinned
                    icon: "push_pin"
                    label: qsTr("pinned")
                }
            }
            StyledText {
                objectName: "activeName"
                slot: "headlineMedium"
                width: parent.width
                wrapMode: Text.Wrap
                text: view.active ? view.active.name : ""
            }
            StyledText {
                slot: "bodySmall"
                width: parent.width
                wrapMode: Text.Wrap
                text: view.active ? qsTr(view.active.descriptionKey) : ""
            }
            Flow {
                width: parent.width
                spacing: 6
                StatusPill {
                    objectName: "modePill"
                    icon: "dns"
                    label: view.active ? view.active.mode.toUpperCase() : ""
                }
                StatusPill {
                    objectName: "resolverPill"
                    icon: "public"
                    label: view.active ? view.resolverName(view.active.resolver) : ""
                }
            }
        }
    }

    // This network.
    SectionCard {
        objectName: "networkCard"
        width: parent.width
        Column {
            width: parent.width
            spacing: 8
            Flow {
                width: parent.width
                spacing: 8
                Icon { name: "wifi_tethering"; size: 18; color: AppTheme.accent }
                StyledText { slot: "bodyMedium"; color: AppTheme.textPrimary; text: qsTr("thisNetwork") }
                StatusPill {
                    objectName: "networkPill"
                    label: qsTr(view.transportKeys[view.transport] || "transportUnknown")
                           + (view.country.length > 0 ? " · " + view.country : "")
                }
            }
            StyledText {
                objectName: "networkMemory"
                slot: "bodySmall"
                width: parent.width
                wrapMode: Text.Wrap
                text: view.hasRemembered ? qsTr("networkRemembers").arg(view.rememberedName)
                                         : qsTr("networkNotLearned")
            }
            ThemedButton {
                objectName: "forgetNetwork"
                visible: view.hasRemembered
                variant: "outlined"
                minimumHeight: 36
                topPadding: 6
                bottomPadding: 6
                iconName: "restart_alt"
                text: qsTr("forgetNetwork")
                onClicked: view.forgetRequested()
            }
        }
    }

    Item {
        width: parent.width
        height: 52 + 16
        ActionButton {
            objectName: "runAutoFix"
            x: 20
            y: 8
            width: parent.width - 40
            icon: "auto_fix_high"
            label: qsTr("runAutoFix")
            onPressedAction: view.autoFixRequested()
        }
    }

    SectionCard {
        width: parent.width
        padding: 0
        SwitchRow {
            objectName: "autoProfileSwitch"
            width: parent.width
            title: qsTr("autoProfile")
            subtitle: qsTr("autoProfileDescription")
            value: view.autoProfile
            onChangedTo: enabled => view.autoProfileToggled(enabled)
        }
    }

    SectionHeader { title: qsTr("availableProfiles") }
    SectionCard {
        objectName: "catalogueCard"
        width: parent.width
        padding: 0
        Column {
            width: parent.width
            Repeater {
                model: view.profiles
                delegate: Column {
                    id: entry
                    required property var modelData
                    required property int index
                    width: parent.width
                    ProfileTile {
                        objectName: "profile_" + entry.modelData.id
                        width: parent.width
                        name: entry.modelData.name
                        country: entry.modelData.country
                        description: qsTr(entry.modelData.descriptionKey)
                        isActive: view.active !== null && view.active.id === entry.modelData.id
                        isRecommended: entry.modelData.id === view.recommendedId
                        onClicked: if (!isActive) view.chooseProfile(entry.modelData)
                    }
                    CleanDivider {
                        visible: entry.index < view.profiles.length - 1
                        width: parent.width - 16
                        x: LayoutMirroring.enabled ? 0 : 16
                    }
                }
            }
        }
    }

    SectionHeader { visible: view.history.length > 0; title: qsTr("recentAttempts") }
    AttemptsCard {
        objectName: "historyCard"
        visible: view.history.length > 0
        width: parent.width
        attempts: view.history.slice(0, 8)
    }

    InfoBanner {
        width: parent.width
        icon: "verified"
        message: qsTr("profileSigningNotice")
    }

    ModalDialog {
        id: unencryptedDialog
        objectName: "unencryptedDialog"
        heading: qsTr("profileUnencryptedTitle")
        body: qsTr("profileUnencryptedBody")
        rejectText: qsTr("cancel")
        acceptText: qsTr("profileUnencryptedUse")
        onAnswered: answer => {
            const profile = view.pendingProfile
            view.pendingProfile = null
            if (answer && profile)
                view.applyRequested(profile)
        }
    }
}
