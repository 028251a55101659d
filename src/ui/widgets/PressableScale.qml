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
    signal tapped()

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

    MouseArea {
        id: area
        anchors.fill: parent
        enabled: root.hasAction
        // Haptic feedback has no desktop counterpart; the press is still honoured.
        onClicked: root.tapped()
    }
}
