pragma ComponentBehavior: Bound
import QtQuick
import Halyard

// Profiles tried, one status tile each: the profile, its pass ratio, and
// whether it worked.
SectionCard {
    id: card

    // profileAttempt records (profileName, score, success).
    property var attempts: []

    padding: 0
    Column {
        width: parent.width
        Repeater {
            model: card.attempts
            delegate: Column {
                id: entry
                required property var modelData
                required property int index
                width: parent.width
                StatusTile {
                    objectName: "attempt_" + entry.index
                    width: parent.width
                    icon: entry.modelData.success ? "check_circle_outline" : "highlight_off"
                    label: entry.modelData.profileName
                    value: entry.modelData.score + "%"
                    tone: entry.modelData.success ? "good" : "warning"
                }
                CleanDivider {
                    width: parent.width
                }
            }
        }
    }
}
