import QtQuick
import QtQuick.Templates as T

// The gear in a bar that opens the settings.
PressableScale {
    id: action
    property T.StackView stack: null
    width: 40
    height: 40
    targetScale: 0.96
    onTapped: if (stack) stack.push(Routes.build("/settings"), {routeName: "/settings"})

    Icon {
        anchors.centerIn: parent
        name: "settings"
        size: 20
        color: AppTheme.textPrimary
    }
    Accessible.role: Accessible.Button
    Accessible.name: qsTr("navSettings")
    HoverHandler { id: hover }
    ToolTipText { visible: hover.hovered; text: qsTr("navSettings") }
}
