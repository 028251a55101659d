import QtQuick
import QtQuick.Shapes
import Halyard

// Shown while the services boot, and in their place when boot failed. It
// comes before the settings exist, so it always wears the theme's fixed splash
// colours, whatever the user's theme.
Rectangle {
    id: splash
    property string error: ""
    readonly property bool failed: error.length > 0

    color: AppTheme.splashBackdrop

    Column {
        anchors.centerIn: parent
        width: parent.width
        spacing: 36

        HalyardWordmark {
            anchors.horizontalCenter: parent.horizontalCenter
            height: 54
            dark: true
        }

        Item {
            id: spinner
            objectName: "splashSpinner"
            visible: !splash.failed
            anchors.horizontalCenter: parent.horizontalCenter
            width: 22
            height: 22

            Shape {
                anchors.fill: parent
                layer.enabled: true
                layer.samples: 4
                ShapePath {
                    strokeColor: AppTheme.splashAccent
                    strokeWidth: 2
                    fillColor: "transparent"
                    capStyle: ShapePath.RoundCap
                    startX: 11
                    startY: 1
                    PathArc {
                        x: 1
                        y: 11
                        radiusX: 10
                        radiusY: 10
                        useLargeArc: true
                    }
                }
            }

            RotationAnimator on rotation {
                from: 0
                to: 360
                duration: 900
                loops: Animation.Infinite
                running: spinner.visible && spinner.Window.window !== null && spinner.Window.window.visible
                         && !SystemAppearance.reducedMotion
            }
        }

        Text {
            objectName: "splashError"
            visible: splash.failed
            width: parent.width - 64
            anchors.horizontalCenter: parent.horizontalCenter
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: splash.error
            color: AppTheme.splashError
            font.pixelSize: 13
        }
    }

    BrindleWordmark {
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 28
        height: 13
        opacity: 0.55
        dark: true
    }
}
