import QtQuick
import QtQuick.Controls

// A document to open in the browser: its icon, its name and a mark that it
// opens outside the app. A button for the keyboard and for screen readers.
AbstractButton {
    id: row

    property string iconName: ""

    focusPolicy: Qt.StrongFocus
    implicitWidth: 200
    implicitHeight: Math.max(46, implicitContentHeight + 28)
    padding: 14

    Accessible.role: Accessible.Link
    Accessible.name: text
    Accessible.onPressAction: row.clicked()
    Keys.onReturnPressed: event => { row.clicked(); event.accepted = true }
    Keys.onEnterPressed: event => { row.clicked(); event.accepted = true }

    background: Rectangle {
        radius: 12
        color: row.down ? Qt.rgba(AppTheme.accent.r, AppTheme.accent.g, AppTheme.accent.b, 0.18)
                        : (AppTheme.isLight ? AppTheme.surface : AppTheme.card)
        FocusRing { shown: row.visualFocus; radius: 14 }
    }

    contentItem: Row {
        spacing: 12
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: row.iconName
            size: 18
            color: AppTheme.accent
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 18 - 16 - 2 * parent.spacing
            text: row.text
            // Lines break between words; a single word longer than the row
            // (German compounds) gets a smaller size rather than a break
            // inside it.
            wrapMode: Text.WordWrap
            fontSizeMode: Text.HorizontalFit
            minimumPixelSize: 11
            font.family: AppTheme.fontFamily
            font.pixelSize: 16
            color: AppTheme.textPrimary
        }
        Icon {
            anchors.verticalCenter: parent.verticalCenter
            name: "open_in_new"
            size: 16
            color: AppTheme.textDimmed
        }
    }
}
