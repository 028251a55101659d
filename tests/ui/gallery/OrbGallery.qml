import QtQuick
import Halyard

// Every engine state's orb in one theme, for screenshots.
Rectangle {
    id: gallery
    property string themeMode: "dark"
    width: 6 * 100
    height: 100
    color: themeMode === "light" ? "#FFF2F2F7" : "#FF000000"
    Component.onCompleted: AppTheme.mode = themeMode

    Row {
        Repeater {
            model: ["off", "preparing", "starting", "on", "stopping", "error"]
            Item {
                width: 100
                height: 100
                ShieldOrb {
                    objectName: "orb_" + modelData
                    anchors.centerIn: parent
                    engineState: modelData
                }
            }
        }
    }
}
