pragma Singleton
import QtQuick
import Halyard

// The app's two looks, and every colour of the app by role. `mode` follows
// the settings ("system", "light", "dark"); in "system" the desktop's
// appearance decides, live. The roles answer for the active look and the main
// ones animate over 200 ms when it changes. Nothing outside this folder names
// a colour: screens and widgets ask for a role.
Item {
    id: theme

    property string mode: "system"
    readonly property bool isLight: mode === "light" || (mode === "system" && !SystemAppearance.dark)
    readonly property string fontFamily: "Inter"
    readonly property string iconFamily: "Material Icons"

    readonly property ThemePalette dark: ThemePalette {
        accent: "#FF00C2FF"
        secondary: "#FF6E2DFB"
        statusGood: "#FF00F5A0"
        statusWarning: "#FFFFB23F"
        statusError: "#FFFF728A"
        textPrimary: "#FFF0F0F0"
        textSecondary: "#FFB0B0B0"
        textDimmed: "#FF949494"
        textOnAccent: "#FF000000"
        textOnPrimary: "#FF000000"
        textOnSurface: "#FFFFFFFF"
        backdrop: "#FF0B0D12"
        surface: "#FF131313"
        card: Qt.rgba(1, 1, 1, 0.1)
        sectionCard: Qt.rgba(0x1C / 255, 0x1C / 255, 0x1E / 255, 0.75)
        sectionCardBorder: Qt.rgba(1, 1, 1, 0.08)
        sectionCardShadow: "transparent"
        divider: Qt.rgba(1, 1, 1, 0.1)
        rowDivider: Qt.rgba(1, 1, 1, 0.08)
        hairline: Qt.rgba(1, 1, 1, 0.09)
        border: Qt.rgba(1, 1, 1, 0.1)
        glassTint: Qt.rgba(0x16 / 255, 0x1B / 255, 0x22 / 255, 0.35)
        glassSolid: Qt.rgba(0x12 / 255, 0x15 / 255, 0x1B / 255, 0.95)
        glassBorder: Qt.rgba(1, 1, 1, 0.08)
        glassShadow: Qt.rgba(0, 0, 0, 0.08)
        switchTrackOn: "#FF34C759"
        switchTrackOff: "#FF131313"
        switchThumb: "#FFFFFFFF"
        snackBar: "#FF131313"
        snackBarText: "#FFF0F0F0"
        scrim: Qt.rgba(0, 0, 0, 0.55)
        ruleAllow: "#FF00F5A0"
        ruleBlock: "#FFFF3F5F"
        crossMark: "#FFFF3F5F"
        signalGood: "#FF34C759"
        signalWarning: "#FFFF9500"
        signalBad: "#FFFF756E"
        signalInfo: "#FF2E92FF"
        signalIdle: "#FF8E8E93"
    }

    readonly property ThemePalette light: ThemePalette {
        accent: "#FF005ABD"
        secondary: "#FF5856D6"
        statusGood: "#FF046A4A"
        statusWarning: "#FF8F4E04"
        statusError: "#FFB50A00"
        textPrimary: "#FF14161A"
        textSecondary: "#FF4B5058"
        textDimmed: "#FF5C6068"
        textOnAccent: "#FFFFFFFF"
        textOnPrimary: "#FFFFFFFF"
        textOnSurface: "#FF000000"
        backdrop: "#FFF2F2F7"
        surface: "#FFFFFFFF"
        card: "#FFFFFFFF"
        sectionCard: "#FFFFFFFF"
        sectionCardBorder: "#FFE5E5EA"
        sectionCardShadow: Qt.rgba(0, 0, 0, 0.03)
        divider: "#FFE5E5EA"
        rowDivider: "#FFE5E5EA"
        hairline: Qt.rgba(0, 0, 0, 0.09)
        border: Qt.rgba(0, 0, 0, 0.1)
        glassTint: Qt.rgba(1, 1, 1, 0.35)
        glassSolid: Qt.rgba(0xF8 / 255, 0xF8 / 255, 0xFB / 255, 0.97)
        glassBorder: Qt.rgba(0, 0, 0, 0.06)
        glassShadow: Qt.rgba(0, 0, 0, 0.02)
        switchTrackOn: "#FF34C759"
        switchTrackOff: "#FFE5E5EA"
        switchThumb: "#FFFFFFFF"
        snackBar: "#FF1C1C1E"
        snackBarText: "#FFFFFFFF"
        scrim: Qt.rgba(0, 0, 0, 0.32)
        ruleAllow: "#FF00F5A0"
        ruleBlock: "#FFFF3F5F"
        crossMark: "#FFFF3F5F"
        signalGood: "#FF1C6A2F"
        signalWarning: "#FF8A5000"
        signalBad: "#FFB50A00"
        signalInfo: "#FF005ABD"
        signalIdle: "#FF8E8E93"
    }

    // What the contrast check holds to 4.5:1 in both looks: every text role
    // on every ground a screen lays under text (a translucent ground over
    // the backdrop), the dimmed texts on a banner's tint of the accent, the
    // pills' roles on a pill tinted with themselves, and a filled button's label on each
    // fill that carries one.
    readonly property var textRoles: ["textPrimary", "textSecondary", "textDimmed", "accent", "statusGood",
                                      "statusWarning", "statusError", "signalGood", "signalWarning", "signalBad",
                                      "signalInfo"]
    readonly property var groundRoles: ["backdrop", "surface", "sectionCard", "card"]
    readonly property var bannerTextRoles: ["textPrimary", "textSecondary", "textDimmed"]
    readonly property var pillRoles: ["accent", "statusGood", "statusWarning", "statusError", "signalGood",
                                      "signalWarning", "signalBad"]
    readonly property var filledRoles: ["accent", "signalInfo", "signalGood", "signalBad"]
    readonly property real bannerTint: 0.08
    readonly property real pillTint: 0.15

    // The splash comes before the settings exist: it keeps the dark look
    // whatever the theme, on pure black.
    readonly property color splashBackdrop: "#FF000000"
    readonly property color splashAccent: dark.accent
    readonly property color splashError: dark.statusError

    // The active look; the roles below follow it.
    readonly property ThemePalette current: isLight ? light : dark

    property color accent: current.accent
    property color textPrimary: current.textPrimary
    property color textSecondary: current.textSecondary
    property color textDimmed: current.textDimmed
    property color statusGood: current.statusGood
    property color statusWarning: current.statusWarning
    property color statusError: current.statusError
    property color surface: current.surface
    property color backdrop: current.backdrop
    readonly property color secondary: current.secondary
    // Named as in the palette. A property whose name starts with "on" and a
    // capital reads as a signal handler to QML, and `onAccent` answered no
    // colour at all: the labels drawn with it stayed black in both looks.
    readonly property color textOnAccent: current.textOnAccent
    readonly property color textOnPrimary: current.textOnPrimary
    readonly property color textOnSurface: current.textOnSurface
    readonly property color onAccent: current.textOnAccent
    readonly property color onPrimary: current.textOnPrimary
    readonly property color onSurface: current.textOnSurface
    readonly property color card: current.card
    readonly property color sectionCard: current.sectionCard
    readonly property color sectionCardBorder: current.sectionCardBorder
    readonly property color sectionCardShadow: current.sectionCardShadow
    readonly property color divider: current.divider
    readonly property color rowDivider: current.rowDivider
    readonly property color hairline: current.hairline
    readonly property color border: current.border
    readonly property color glassTint: current.glassTint
    readonly property color glassSolid: current.glassSolid
    readonly property color glassBorder: current.glassBorder
    readonly property color glassShadow: current.glassShadow
    readonly property color switchTrackOn: current.switchTrackOn
    readonly property color switchTrackOff: current.switchTrackOff
    readonly property color switchThumb: current.switchThumb
    readonly property color snackBar: current.snackBar
    readonly property color snackBarText: current.snackBarText
    readonly property color scrim: current.scrim
    readonly property color ruleAllow: current.ruleAllow
    readonly property color ruleBlock: current.ruleBlock
    readonly property color crossMark: current.crossMark
    readonly property color signalGood: current.signalGood
    readonly property color signalWarning: current.signalWarning
    readonly property color signalBad: current.signalBad
    readonly property color signalInfo: current.signalInfo
    readonly property color signalIdle: current.signalIdle

    // The colour of an interference level ("none", "low", "moderate", "high").
    function levelColor(level) {
        return level === "high" ? signalBad : level === "moderate" ? signalWarning : signalGood
    }

    // A role's colour for an engine state: what the home panel's status and
    // the shield orb show. `idle` is the colour of "off" (and of an unknown state).
    function stateColor(state, idle) {
        switch (state) {
        case "on": return statusGood
        case "error": return statusError
        case "preparing":
        case "starting":
        case "stopping": return statusWarning
        default: return idle
        }
    }

    Behavior on accent { ColorAnimation { duration: 200; easing.type: Easing.Linear } }
    Behavior on textPrimary { ColorAnimation { duration: 200; easing.type: Easing.Linear } }
    Behavior on textSecondary { ColorAnimation { duration: 200; easing.type: Easing.Linear } }
    Behavior on textDimmed { ColorAnimation { duration: 200; easing.type: Easing.Linear } }
    Behavior on statusGood { ColorAnimation { duration: 200; easing.type: Easing.Linear } }
    Behavior on statusWarning { ColorAnimation { duration: 200; easing.type: Easing.Linear } }
    Behavior on statusError { ColorAnimation { duration: 200; easing.type: Easing.Linear } }
    Behavior on surface { ColorAnimation { duration: 200; easing.type: Easing.Linear } }
    Behavior on backdrop { ColorAnimation { duration: 200; easing.type: Easing.Linear } }

    // Text styles by slot: pixel size, weight, letter spacing and colour role.
    readonly property var textStyles: ({
        displayLarge: {size: 40, weight: Font.Bold, tracking: -0.5, role: "textPrimary"},
        displayMedium: {size: 32, weight: Font.Bold, tracking: -0.5, role: "textPrimary"},
        displaySmall: {size: 24, weight: Font.Bold, tracking: 0, role: "textPrimary"},
        headlineMedium: {size: 20, weight: Font.Bold, tracking: 0, role: "textPrimary"},
        titleLarge: {size: 18, weight: Font.DemiBold, tracking: 0, role: "textPrimary"},
        titleMedium: {size: 16, weight: Font.DemiBold, tracking: 0, role: "textPrimary"},
        bodyLarge: {size: 16, weight: Font.Normal, tracking: 0, role: "textPrimary"},
        bodyMedium: {size: 14, weight: Font.Normal, tracking: 0, role: "textSecondary"},
        bodySmall: {size: 12, weight: Font.Normal, tracking: 0, role: "textDimmed"},
        labelLarge: {size: 14, weight: Font.Bold, tracking: 0.5, role: "textPrimary"}
    })

    function styleColor(slot) { return theme[textStyles[slot].role] }

    // Whole numbers in the UI language's pattern, grouping included.
    function formatCount(n) { return Localizer.formatDecimal(Math.round(n), 0) }
}
