import QtQuick
import QtQuick.Controls
import Halyard

// The shared controls on one page under a frosted bar, for screenshots. The
// stripes at the top are sharp; under the bar they must come out blurred.
Rectangle {
    id: gallery
    property string themeMode: "dark"
    width: 360
    height: 640
    color: AppTheme.backdrop
    Component.onCompleted: AppTheme.mode = themeMode

    StackView {
        id: stack
        anchors.fill: parent
        initialItem: Item {
            ScreenScrollView {
                id: body
                anchors.fill: parent
                extraTopInset: 0

                Row {
                    objectName: "stripes"
                    Repeater {
                        model: 45
                        Rectangle {
                            required property int index
                            width: 8
                            height: 70
                            color: index % 2 ? "white" : "black"
                        }
                    }
                }
                SectionHeader { title: "Status"; first: true }
                SectionCard {
                    width: parent.width
                    implicitHeight: 150
                    Column {
                        width: parent.width
                        StatusTile { width: parent.width; icon: "dns"; label: "Resolver"; value: "Quad9"; tone: "good"; tappable: true }
                        CleanDivider { width: parent.width }
                        CleanSwitchTile { width: parent.width; icon: "bolt"; label: "Auto start"; value: true }
                    }
                }
                Row {
                    x: 20
                    spacing: 8
                    StatusPill { label: "PASS"; tone: "good"; icon: "check" }
                    StatusPill { label: "WARN"; tone: "warning" }
                    AnimatedCountingNumber { value: 12345 }
                }
                InfoBanner { width: parent.width; message: "Encrypted DNS needs your approval once."; icon: "info" }
                Item {
                    width: parent.width
                    height: 130
                    Column {
                        x: 20
                        width: parent.width - 40
                        spacing: 10
                        ActionButton { width: parent.width; label: "Run diagnostics"; icon: "play_arrow" }
                        ActionButton { width: parent.width; label: "Cancel"; outlined: true; loading: true }
                    }
                }
            }
            FrostedGlassAppBar {
                objectName: "bar"
                title: "Diagnostics"
                behind: body
                stack: stack
            }
        }
    }
}
