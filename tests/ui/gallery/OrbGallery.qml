import QtQuick
import Halyard

// Every engine state's orb in one theme, for screenshots.
Rectangle {
    id: gallery
    property string themeMode: "dark"
    width: 6 * 100
    height: 100
    color: AppTheme.backdrop
    Component.onCompleted: AppTheme.mode = themeMode

    Row {
        Repeater {
            model: ["off", "preparing", "starting", "on", "stopping", "error"]
            Item {
                id: cell
                required property string modelData
                width: 100
                height: 100
                ShieldOrb {
                    objectName: "orb_" + cell.modelData
                    anchors.centerIn: parent
                    engineState: cell.modelData
                }
            }
        }
    }
}
