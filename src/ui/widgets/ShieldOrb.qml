import QtQuick
import Halyard

// The animated emblem of the protection state; tapping it toggles protection,
// except while the engine is changing state.
Item {
    id: orb

    property string engineState: "off"
    property bool tappable: true
    property real size: 92
    signal tapped()

    readonly property bool on: engineState === "on"
    readonly property bool busy: engineState === "preparing" || engineState === "starting" || engineState === "stopping"
    // The state's colour in the active theme: the accent while off.
    readonly property color accent: AppTheme.stateColor(engineState, AppTheme.accent)
    readonly property bool animating: clock.running

    implicitWidth: size
    implicitHeight: size
    width: size
    height: size

    OrbPainter {
        id: painter
        objectName: "orbPainter"
        anchors.fill: parent
        accent: orb.accent
        on: orb.on
        busy: orb.busy

        NumberAnimation on progress {
            id: clock
            from: 0
            to: 1
            duration: 4000
            loops: Animation.Infinite
            // Nothing animates while the panel is hidden.
            running: orb.visible && orb.Window.window !== null && orb.Window.window.visible
        }
    }

    ShieldIcon {
        anchors.centerIn: parent
        width: orb.size * 0.26
        height: width
        color: orb.accent
        filled: true
        opacity: orb.on ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.Linear } }
    }

    ShieldIcon {
        anchors.centerIn: parent
        width: orb.size * 0.26
        height: width
        color: orb.accent
        filled: false
        opacity: orb.on ? 0 : 1
        Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.Linear } }
    }

    MouseArea {
        anchors.fill: parent
        enabled: orb.tappable && !orb.busy
        onClicked: orb.tapped()
    }

    Accessible.role: Accessible.Button
    Accessible.name: qsTr(painter.labelKeyFor(orb.engineState))
    Accessible.onPressAction: if (orb.tappable && !orb.busy) orb.tapped()

    // A control like any other for the keyboard.
    activeFocusOnTab: tappable
    Keys.onReturnPressed: if (orb.tappable && !orb.busy) orb.tapped()
    Keys.onEnterPressed: if (orb.tappable && !orb.busy) orb.tapped()
    Keys.onSpacePressed: if (orb.tappable && !orb.busy) orb.tapped()
    FocusRing { shown: orb.activeFocus; radius: width / 2; inset: -3 }
}
