import QtQuick
import QtQuick.Controls
import Halyard

// The screen at "/settings": the settings view bound to the settings,
// activity, engine and profiles holders; a language picked changes the
// localizer, which every text follows and which is kept for the next launch.
SettingsView {
    id: screen

    routeName: "/settings"
    readonly property SettingsProvider settings: SettingsProvider
    readonly property ActivityProvider activity: ActivityProvider
    readonly property EngineProvider engine: EngineProvider
    readonly property ProfilesProvider profiles: ProfilesProvider

    themeMode: settings.themeMode
    language: Localizer.language
    languageCodes: AppInfo.languageCodes
    // Read again when the language changes: the name is in the UI language.
    profileName: { Localizer.language; return profiles.active.name }
    failureMode: settings.failureMode
    autoStart: settings.autoStart
    detailedLog: settings.detailedLog
    persistActivity: activity.persist
    filtersQueries: engine.filtersQueries
    honoursAutoStart: engine.honoursAutoStart
    hasNativeEngine: engine.hasNativeEngine
    version: AppInfo.version

    onRouteRequested: name => {
        if (Routes.has(name) && screen.StackView.view)
            screen.StackView.view.push(Routes.build(name), {routeName: name})
    }
    onThemeChosen: mode => screen.settings.requestThemeMode(mode)
    onLanguageChosen: code => Localizer.changeLanguage(code)
    onFailureModeChosen: mode => screen.settings.requestFailureMode(mode)
    onAutoStartToggled: value => screen.settings.requestAutoStart(value)
    onDetailedLogToggled: value => screen.settings.requestDetailedLog(value)
    onPersistActivityToggled: value => screen.activity.requestPersist(value)
}
