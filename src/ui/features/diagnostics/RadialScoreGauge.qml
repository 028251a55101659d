import QtQuick
import QtQuick.Shapes
import Halyard

// The interference score as a ring filled to score ÷ 100 (never below 0.05,
// so a clean result still shows a sliver) with the number counting up in its
// centre. While a run goes on the ring spins without a value and a waveform
// stands in for the number. Before any run there is no score: the empty ring
// alone, and nothing for a screen reader to hear.
Item {
    id: gauge

    property int score: 0
    property bool hasScore: true
    property string level: "none"
    property bool running: false
    readonly property real fraction: Math.max(0.05, Math.min(1.0, score / 100))
    readonly property color levelColor: AppTheme.levelColor(level)
    // A quarter of the ring travels round while running.
    readonly property real sweepAngle: running ? 90 : hasScore ? 360 * fraction : 0
    // What a screen reader reads as the progress bar's value, out of 0 to 100.
    readonly property int value: hasScore && !running ? score : 0
    readonly property int from: 0
    readonly property int to: 100

    implicitWidth: 64
    implicitHeight: 64
    Accessible.role: Accessible.ProgressBar
    Accessible.name: qsTr("interferenceScore")
    Accessible.description: running ? qsTr("runningTests") : ""
    Accessible.ignored: !running && !hasScore

    Shape {
        id: ring
        anchors.fill: parent
        layer.enabled: true
        layer.samples: 4
        ShapePath {
            fillColor: "transparent"
            strokeColor: Qt.rgba(AppTheme.signalIdle.r, AppTheme.signalIdle.g, AppTheme.signalIdle.b, 0.25)
            strokeWidth: 6
            PathAngleArc {
                centerX: gauge.width / 2
                centerY: gauge.height / 2
                radiusX: gauge.width / 2 - 3
                radiusY: gauge.height / 2 - 3
                startAngle: 0
                sweepAngle: 360
            }
        }
        ShapePath {
            fillColor: "transparent"
            strokeColor: gauge.running ? AppTheme.signalInfo : gauge.levelColor
            strokeWidth: gauge.sweepAngle > 0 ? 6 : 0
            capStyle: ShapePath.RoundCap
            PathAngleArc {
                centerX: gauge.width / 2
                centerY: gauge.height / 2
                radiusX: gauge.width / 2 - 3
                radiusY: gauge.height / 2 - 3
                startAngle: -90
                sweepAngle: gauge.sweepAngle
            }
        }
    }

    NumberAnimation {
        target: ring
        property: "rotation"
        // Still, a quarter of the ring, when the desktop asks for reduced motion.
        running: gauge.running && gauge.visible && !SystemAppearance.reducedMotion
        from: 0
        to: 360
        duration: 1000
        loops: Animation.Infinite
        // A finished spin leaves the ring upright again.
        onStopped: ring.rotation = 0
    }

    AnimatedCountingNumber {
        objectName: "gaugeNumber"
        visible: !gauge.running && gauge.hasScore
        anchors.centerIn: parent
        value: gauge.score
        font.pixelSize: 18
        font.weight: Font.ExtraBold
        color: gauge.levelColor
    }
    Icon {
        objectName: "gaugeWave"
        visible: gauge.running
        anchors.centerIn: parent
        name: "graphic_eq"
        size: 22
        color: AppTheme.signalInfo
    }
}
