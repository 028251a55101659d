import QtQuick
import QtQuick.Templates as T

// The gear in a bar that opens the settings.
PressableScale {
    id: action
    property T.StackView stack: null
    // Until the settings screen is part of the build there is nothing to open.
    visible: Routes.has("/settings")
    hasAction: visible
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
    accessibleName: qsTr("navSettings")
    HoverHandler { id: hover }
    ToolTipText { visible: hover.hovered; text: qsTr("navSettings") }
}
