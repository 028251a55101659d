import QtQuick

// One look's colours by role. AppTheme holds one for each look and fills it in.
QtObject {
    // Brand and status.
    property color accent
    property color secondary
    property color statusGood
    property color statusWarning
    property color statusError
    // Text.
    property color textPrimary
    property color textSecondary
    property color textDimmed
    property color textOnAccent    // text and icons on a filled accent button
    property color textOnPrimary
    property color textOnSurface
    // Surfaces, from the window down.
    property color backdrop        // behind every screen: stands for the panel's window
    property color surface
    property color card
    property color sectionCard
    property color sectionCardBorder
    property color sectionCardShadow
    property color divider
    property color rowDivider      // a hairline between rows inside a card
    property color hairline        // the home panel's separators
    property color border          // the home panel's shield card
    property color glassTint       // the frosted app bar over what it blurs
    property color glassSolid      // the same bar where nothing can be blurred (the software scene graph)
    property color glassBorder
    property color glassShadow
    // The switch.
    property color switchTrackOn
    property color switchTrackOff
    property color switchThumb

    property color snackBar
    property color snackBarText
    property color scrim           // behind a modal dialog

    // A domain rule's mark, and the cross before what the app never does.
    property color ruleAllow
    property color ruleBlock
    property color crossMark

    // The diagnostics' signal colours: test statuses and interference levels.
    property color signalGood
    property color signalWarning
    property color signalBad
    property color signalInfo
    property color signalIdle
}
