import QtQuick

// Shrinks its content while pressed and runs `tapped` on a completed tap.
// Without a tap action (`enabled: false` or no handler) it reacts to nothing.
Item {
    id: root

    default property alias content: holder.data
    property bool hasAction: true
    property real targetScale: 0.96
    property bool haptics: true
    property string hapticKind: "selection" // "selection" or "medium"
    readonly property bool pressed: area.pressed
    // What a screen reader calls it; controls built on this set it.
    property string accessibleName: ""
    property string accessibleDescription: ""
    property int accessibleRole: Accessible.Button
    signal tapped()

    // A control with an action takes keyboard focus; Enter, Return and Space
    // do what a click does, and so does a screen reader's press action.
    activeFocusOnTab: hasAction
    Accessible.role: root.accessibleRole
    Accessible.name: root.accessibleName
    // Qt 6.4's Qt Quick reports no disabled state to screen readers: a
    // control switched off says so in its description.
    Accessible.description: root.accessibleDescription.length > 0 || root.enabled ? root.accessibleDescription
                                                                                  : qsTr("unavailable")
    Accessible.focusable: root.hasAction
    Accessible.onPressAction: if (root.hasAction) root.tapped()
    // A checkable row (a choice, a switch) also offers "toggle", which voice
    // and switch control pick first: it must do what the click does.
    Accessible.onToggleAction: if (root.hasAction) root.tapped()
    Keys.onPressed: event => {
        if (root.hasAction && (event.key === Qt.Key_Return || event.key === Qt.Key_Enter
                               || event.key === Qt.Key_Space)) {
            event.accepted = true
            root.tapped()
        }
    }

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height

    Item {
        id: holder
        anchors.fill: parent
        transformOrigin: Item.Center
        scale: 1.0

        states: State {
            name: "down"
            when: root.hasAction && area.pressed
            PropertyChanges { target: holder; scale: root.targetScale }
        }
        transitions: [
            Transition {
                to: "down"
                NumberAnimation { property: "scale"; duration: 120; easing.type: Easing.OutCubic }
            },
            Transition {
                from: "down"
                NumberAnimation { property: "scale"; duration: 240; easing.type: Easing.OutBack }
            }
        ]
    }

    FocusRing { shown: root.activeFocus && root.hasAction; radius: 12 }

    MouseArea {
        id: area
        anchors.fill: parent
        enabled: root.hasAction
        // Haptic feedback has no desktop counterpart; the press is still honoured.
        onClicked: root.tapped()
    }
}
