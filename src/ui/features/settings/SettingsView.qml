pragma ComponentBehavior: Bound
import QtQuick
import Halyard

// What the settings screen shows: appearance, engine, privacy and about in
// four cards, then a notice. Theme, language and failure mode open a sheet;
// the rest are switches or rows that lead on. It takes the holders' values
// and emits what the user asked for; SettingsScreen binds both. Which engine
// rows appear depends only on what the engine can do.
ScreenPage {
    id: view

    title: qsTr("navSettings")

    property string themeMode: "system"         // "system", "light" or "dark"
    property string language: "en"               // the UI language's code
    property var languageCodes: []               // in the order the sheet lists them
    property string profileName: ""
    property string failureMode: "fail_open"     // "fail_open" or "fail_closed"
    property bool autoStart: false
    property bool detailedLog: false
    property bool persistActivity: false
    property bool filtersQueries: false
    property bool honoursAutoStart: false
    property bool hasNativeEngine: true
    property string version: ""

    // The one sheet the three choices open in (it lives in the window's overlay).
    readonly property alias actionSheet: sheet

    signal routeRequested(string name)
    signal themeChosen(string mode)
    signal languageChosen(string code)
    signal failureModeChosen(string mode)
    signal autoStartToggled(bool value)
    signal detailedLogToggled(bool value)
    signal persistActivityToggled(bool value)

    function themeKey(mode) {
        return mode === "dark" ? "themeDark" : mode === "light" ? "themeLight" : "themeSystem"
    }
    function failureModeKey(mode) {
        return mode === "fail_closed" ? "failClosed" : "failOpen"
    }

    function openThemeSheet() {
        sheet.open_(qsTr("theme"), "", [
            {value: "dark", label: qsTr("themeDark")},
            {value: "light", label: qsTr("themeLight")},
            {value: "system", label: qsTr("themeSystem")}
        ], view.themeMode, mode => view.themeChosen(mode))
    }
    function openLanguageSheet() {
        sheet.open_(qsTr("language"), "", view.languageCodes.map(code => ({value: code, label: AppInfo.languageLabel(code)})),
                    view.language, code => view.languageChosen(code))
    }
    function openFailureModeSheet() {
        // The message explains the mode in force when the sheet opened.
        sheet.open_(qsTr("failureMode"),
                    qsTr(view.failureMode === "fail_closed" ? "failClosedDescription" : "failOpenDescription"), [
            {value: "fail_open", label: qsTr("failOpen")},
            {value: "fail_closed", label: qsTr("failClosed")}
        ], view.failureMode, mode => view.failureModeChosen(mode))
    }

    // 1. Appearance.
    SectionHeader { title: qsTr("appearance"); first: true }
    SectionCard {
        objectName: "appearanceCard"
        width: parent.width
        padding: 0
        Column {
            width: parent.width
            StatusTile {
                objectName: "themeRow"
                width: parent.width
                icon: "palette"
                label: qsTr("theme")
                value: qsTr(view.themeKey(view.themeMode))
                tone: "good"
                tappable: true
                onActivated: view.openThemeSheet()
            }
            CleanDivider { width: parent.width }
            StatusTile {
                objectName: "languageRow"
                width: parent.width
                icon: "language"
                label: qsTr("language")
                value: AppInfo.languageLabel(view.language)
                tone: "good"
                tappable: true
                onActivated: view.openLanguageSheet()
            }
        }
    }

    // 2. Engine.
    SectionHeader { title: qsTr("engine") }
    SectionCard {
        objectName: "engineCard"
        width: parent.width
        padding: 0
        Column {
            width: parent.width
            StatusTile {
                objectName: "secureDnsRow"
                width: parent.width
                icon: "dns"
                label: qsTr("secureDns")
                tappable: true
                onActivated: view.routeRequested("/dns")
            }
            CleanDivider { width: parent.width }
            StatusTile {
                objectName: "profilesRow"
                width: parent.width
                icon: "tune"
                label: qsTr("profiles")
                value: view.profileName
                tone: "good"
                tappable: true
                onActivated: view.routeRequested("/profiles")
            }
            // Rules act only where the engine filters queries itself; shown
            // anywhere else they would be stored and never applied.
            CleanDivider { visible: view.filtersQueries; width: parent.width }
            StatusTile {
                objectName: "domainRulesRow"
                visible: view.filtersQueries
                width: parent.width
                icon: "rule"
                label: qsTr("customRules")
                tappable: true
                onActivated: view.routeRequested("/domain-rules")
            }
            CleanDivider { visible: view.filtersQueries; width: parent.width }
            StatusTile {
                objectName: "failureModeRow"
                visible: view.filtersQueries
                width: parent.width
                icon: "shield"
                label: qsTr("failureMode")
                value: qsTr(view.failureModeKey(view.failureMode))
                tone: "warning"
                tappable: true
                onActivated: view.openFailureModeSheet()
            }
            CleanDivider { visible: autoStartRow.visible; width: parent.width }
            SwitchRow {
                id: autoStartRow
                objectName: "autoStartRow"
                visible: view.filtersQueries && view.honoursAutoStart
                width: parent.width
                icon: "play_circle_outline"
                title: qsTr("autoStart")
                value: view.autoStart
                onChangedTo: value => view.autoStartToggled(value)
            }
        }
    }

    // 3. Privacy.
    SectionHeader { title: qsTr("privacy") }
    SectionCard {
        objectName: "privacyCard"
        width: parent.width
        padding: 0
        Column {
            width: parent.width
            SwitchRow {
                objectName: "detailedLogRow"
                visible: view.filtersQueries
                width: parent.width
                icon: "list"
                title: qsTr("detailedLog")
                value: view.detailedLog
                onChangedTo: value => view.detailedLogToggled(value)
            }
            CleanDivider { visible: view.filtersQueries; width: parent.width }
            SwitchRow {
                objectName: "persistActivityRow"
                visible: view.filtersQueries
                width: parent.width
                icon: "save"
                title: qsTr("persistActivity")
                value: view.persistActivity
                onChangedTo: value => view.persistActivityToggled(value)
            }
            CleanDivider { visible: view.filtersQueries; width: parent.width }
            StatusTile {
                objectName: "privacyPolicyRow"
                width: parent.width
                icon: "privacy_tip"
                label: qsTr("privacyPolicy")
                tappable: true
                onActivated: view.routeRequested("/privacy")
            }
            CleanDivider { width: parent.width }
            StatusTile {
                objectName: "debugLogRow"
                width: parent.width
                icon: "receipt_long"
                label: qsTr("debugLog")
                tappable: true
                onActivated: view.routeRequested("/debug-log")
            }
        }
    }

    // 4. About.
    SectionHeader { title: qsTr("about") }
    SectionCard {
        objectName: "aboutCard"
        width: parent.width
        padding: 0
        Column {
            width: parent.width
            StatusTile {
                objectName: "aboutRow"
                width: parent.width
                icon: "info"
                label: qsTr("aboutApp")
                value: view.version
                tappable: true
                onActivated: view.routeRequested("/about")
            }
            CleanDivider { width: parent.width }
            StatusTile {
                objectName: "engineModeRow"
                width: parent.width
                icon: "memory"
                label: qsTr("engineMode")
                value: qsTr(view.hasNativeEngine ? "engineNative" : "engineSimulated")
                tone: view.hasNativeEngine ? "good" : "warning"
            }
        }
    }

    StyledText {
        objectName: "settingsFooter"
        slot: "bodySmall"
        width: parent.width
        leftPadding: 28
        rightPadding: 28
        topPadding: 16
        bottomPadding: 16
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        lineHeight: 1.4
        font.pixelSize: 12
        color: AppTheme.textDimmed
        text: qsTr("noRemoteServerNotice")
    }

    // The page's body holds items only; the sheet itself lives in the overlay.
    Item {
        width: parent.width
        height: 0
        ActionSheet {
            id: sheet
            objectName: "actionSheet"
            property var pickHandler: null
            // One sheet serves the three choices; what a pick means travels with it.
            function open_(heading, message, choices, current, handler) {
                sheet.heading = heading
                sheet.message = message
                sheet.choices = choices
                sheet.currentValue = current
                sheet.pickHandler = handler
                sheet.open()
            }
            onChosen: value => {
                if (sheet.pickHandler)
                    sheet.pickHandler(value)
            }
        }
    }
}
