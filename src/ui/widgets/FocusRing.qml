import QtQuick

// The visible mark of keyboard focus, drawn around its parent. Every control
// that takes focus puts one inside itself.
Rectangle {
    objectName: "focusRing"
    property bool shown: parent ? parent.activeFocus : false
    property real inset: -2
    anchors.fill: parent
    anchors.margins: inset
    radius: 8
    color: "transparent"
    border.width: 2
    border.color: AppTheme.accent
    visible: shown
    z: 100
}
