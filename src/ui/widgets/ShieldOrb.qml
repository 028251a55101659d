pragma ComponentBehavior: Bound

import QtQuick
import Halyard

// The animated emblem of the protection state; tapping it toggles protection,
// except while the engine is changing state.
Item {
    id: orb

    property string engineState: "off"
    property bool tappable: true
    property real size: 92
    // The desktop asks for reduced motion: the arc stands still and nothing pulses.
    property bool reducedMotion: SystemAppearance.reducedMotion
    signal tapped()

    readonly property bool on: engineState === "on"
    readonly property bool busy: engineState === "preparing" || engineState === "starting" || engineState === "stopping"
    // The state's colour in the active theme: the accent while off.
    readonly property color accent: AppTheme.stateColor(engineState, AppTheme.accent)
    // Nothing animates while the panel is hidden.
    readonly property bool shown: visible && Window.window !== null && Window.window.visible
    // How often a second the arc and the pulses move on; every step is a
    // frame. On a GPU a frame is cheap. The software scene graph (no GPU)
    // spends about a millisecond and a half of CPU on each, however little
    // moved: 25 steps there keep a shown panel near 3 % of a core.
    property int stepsPerSecond: GraphicsInfo.api === GraphicsInfo.Software ? 25 : 60
    readonly property bool turning: clock.running
    readonly property bool pulsing: turning && (on || busy)
    readonly property bool animating: turning
    // Where the orb is in its 4 s period, 0 to 1: the arc has turned this
    // much of a full turn and the first pulse grown this much of its way;
    // the second pulse runs half a period behind.
    property real progress: 0

    implicitWidth: size
    implicitHeight: size
    width: size
    height: size

    // The glow and the rings: painted again only when the state or the colour changes.
    OrbPainter {
        objectName: "orbPainter"
        anchors.fill: parent
        part: OrbPainter.Rings
        accent: orb.accent
        on: orb.on
        busy: orb.busy
    }

    // Two rings grow from the inner ring to the edge and fade, while protected
    // or busy. Plain rounded rectangles: a frame of them repaints no texture.
    Repeater {
        model: 2
        Rectangle {
            required property int index
            readonly property real phase: (orb.progress + 0.5 * index) % 1
            readonly property real radiusOfPulse: (0.5 + 0.48 * phase) * orb.size / 2
            objectName: "orbPulse" + index
            visible: orb.pulsing
            anchors.centerIn: parent
            // The border is drawn inside: its middle lies on the pulse's radius.
            width: 2 * radiusOfPulse + border.width
            height: width
            radius: width / 2
            color: "transparent"
            border.width: 1.5
            border.color: orb.accent
            opacity: (1 - phase) * 0.35
            antialiasing: true
        }
    }

    // The arc, painted once, turned by the scene graph: one turn in 4 s.
    OrbPainter {
        id: arc
        objectName: "orbArc"
        anchors.fill: parent
        part: OrbPainter.Arc
        accent: orb.accent
        on: orb.on
        busy: orb.busy
        rotation: 360 * orb.progress
    }

    // Steps the progress from the wall clock, so a late step catches up and
    // a stop keeps the orb where it stood.
    Timer {
        id: clock
        property real startedAt: Date.now()
        interval: Math.round(1000 / orb.stepsPerSecond)
        repeat: true
        running: orb.shown && !orb.reducedMotion
        onRunningChanged: if (running) startedAt = Date.now() - orb.progress * 4000
        onTriggered: orb.progress = ((Date.now() - startedAt) % 4000) / 4000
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

    // Named by what pressing it does, as the toggle row beside it is; the
    // state it shows is its description.
    Accessible.role: Accessible.Button
    Accessible.name: qsTr(orb.on ? "disconnect" : "protect")
    Accessible.description: qsTr(arc.labelKeyFor(orb.engineState))
    Accessible.onPressAction: if (orb.tappable && !orb.busy) orb.tapped()

    // A control like any other for the keyboard.
    activeFocusOnTab: tappable
    Keys.onReturnPressed: if (orb.tappable && !orb.busy) orb.tapped()
    Keys.onEnterPressed: if (orb.tappable && !orb.busy) orb.tapped()
    Keys.onSpacePressed: if (orb.tappable && !orb.busy) orb.tapped()
    FocusRing { shown: orb.activeFocus; radius: width / 2; inset: -3 }
}
