import QtQuick

// A hairline between settings rows.
Rectangle {
    property bool dark: !AppTheme.isLight
    height: 0.5
    color: dark ? Qt.rgba(1, 1, 1, 0.08) : "#FFE5E5EA"
}
