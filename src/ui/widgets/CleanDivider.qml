import QtQuick

// A hairline between settings rows.
Rectangle {
    property bool dark: !AppTheme.isLight
    height: 0.5
    color: dark ? AppTheme.dark.rowDivider : AppTheme.light.rowDivider
}
