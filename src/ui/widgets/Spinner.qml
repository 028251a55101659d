import QtQuick
import QtQuick.Shapes
import Halyard

// A circular progress indicator of a given size and stroke.
Item {
    id: spinner
    property real size: 22
    property real strokeWidth: 2
    property color color: AppTheme.accent
    // The desktop asks for reduced motion: the ring stands still.
    property bool reducedMotion: SystemAppearance.reducedMotion
    readonly property bool turning: turn.running
    width: size
    height: size

    Shape {
        anchors.fill: parent
        layer.enabled: true
        layer.samples: 4
        ShapePath {
            strokeColor: spinner.color
            strokeWidth: spinner.strokeWidth
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            startX: spinner.size / 2
            startY: spinner.strokeWidth / 2
            PathArc {
                x: spinner.strokeWidth / 2
                y: spinner.size / 2
                radiusX: (spinner.size - spinner.strokeWidth) / 2
                radiusY: radiusX
                useLargeArc: true
            }
        }
    }

    RotationAnimator on rotation {
        id: turn
        from: 0
        to: 360
        duration: 900
        loops: Animation.Infinite
        running: spinner.visible && spinner.Window.window !== null && spinner.Window.window.visible
                 && !spinner.reducedMotion
    }
}
