import QtQuick
import QtQuick.Controls
import Halyard

// The screen at "/profiles": the profiles view bound to the profiles, engine,
// settings and DNS settings holders.
ProfilesView {
    id: screen

    routeName: "/profiles"
    readonly property ProfilesProvider profilesHolder: ProfilesProvider
    readonly property EngineProvider engine: EngineProvider
    readonly property SettingsProvider settings: SettingsProvider
    readonly property DnsSettingsProvider dnsSettings: DnsSettingsProvider

    active: profilesHolder.active
    pinned: profilesHolder.pinned
    profiles: profilesHolder.all
    recommendedId: profilesHolder.recommended.id
    hasRemembered: profilesHolder.hasRemembered
    rememberedName: profilesHolder.remembered.name
    transport: engine.transport
    country: engine.country
    autoProfile: settings.autoProfile
    history: profilesHolder.history
    resolvers: dnsSettings.catalogue

    onForgetRequested: screen.profilesHolder.requestForget()
    onAutoProfileToggled: enabled => screen.settings.requestAutoProfile(enabled)
    onAutoFixRequested: {
        const stack = screen.StackView.view
        if (stack && Routes.has("/autofix"))
            stack.push(Routes.build("/autofix"), {routeName: "/autofix"})
    }
    onApplyRequested: profile => {
        screen.engine.requestApplyProfile(profile, true)
        screen.showApplied(profile.name)
    }
}
