pragma Singleton
import QtQuick
import Halyard.Core

// The app's two looks. `mode` follows the settings ("system", "light",
// "dark"); in "system" the desktop's appearance decides, live. Colours answer
// for the active theme and animate over 200 ms when it changes.
Item {
    id: theme

    property string mode: "system"
    readonly property bool isLight: mode === "light" || (mode === "system" && !SystemAppearance.dark)
    readonly property string fontFamily: "Inter"
    readonly property string iconFamily: "Material Icons"

    function pick(dark, light) { return isLight ? light : dark }

    property color accent: pick("#FF00C2FF", "#FF007AFF")
    property color textPrimary: pick("#FFF0F0F0", "#FF14161A")
    property color textSecondary: pick("#FFB0B0B0", "#FF4B5058")
    property color textDimmed: pick("#FF808080", "#FF767C86")
    property color statusGood: pick("#FF00F5A0", "#FF059669")
    property color statusWarning: pick("#FFFFB23F", "#FFD97706")
    property color statusError: pick("#FFFF3F5F", "#FFFF3B30")
    property color surface: pick("#FF131313", "#FFFFFFFF")
    property color secondary: pick("#FF6E2DFB", "#FF5856D6")
    property color onPrimary: pick("#FF000000", "#FFFFFFFF")
    property color onSurface: pick("#FFFFFFFF", "#FF000000")
    property color divider: pick(Qt.rgba(1, 1, 1, 0.1), "#FFE5E5EA")
    property color card: pick(Qt.rgba(1, 1, 1, 0.1), "#FFFFFFFF")

    Behavior on accent { ColorAnimation { duration: 200; easing.type: Easing.Linear } }
    Behavior on textPrimary { ColorAnimation { duration: 200; easing.type: Easing.Linear } }
    Behavior on textSecondary { ColorAnimation { duration: 200; easing.type: Easing.Linear } }
    Behavior on textDimmed { ColorAnimation { duration: 200; easing.type: Easing.Linear } }
    Behavior on statusGood { ColorAnimation { duration: 200; easing.type: Easing.Linear } }
    Behavior on statusWarning { ColorAnimation { duration: 200; easing.type: Easing.Linear } }
    Behavior on statusError { ColorAnimation { duration: 200; easing.type: Easing.Linear } }
    Behavior on surface { ColorAnimation { duration: 200; easing.type: Easing.Linear } }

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
