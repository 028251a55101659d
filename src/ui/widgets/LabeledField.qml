import QtQuick
import QtQuick.Controls

// A one-line text field under its label. `submitted` carries the text when
// the user presses Enter or Return. Screen readers name it by its label.
Column {
    id: field

    property string label: ""
    property string hint: ""
    property alias text: input.text
    property alias inputHints: input.inputMethodHints
    signal submitted(string text)

    spacing: 6

    StyledText {
        slot: "bodySmall"
        width: parent.width
        text: field.label
        elide: Text.ElideRight
    }
    TextField {
        id: input
        objectName: field.objectName.length > 0 ? field.objectName + "Input" : ""
        width: parent.width
        placeholderText: field.hint
        placeholderTextColor: AppTheme.textDimmed
        color: AppTheme.textPrimary
        selectByMouse: true
        font.family: AppTheme.fontFamily
        font.pixelSize: 14
        leftPadding: 12
        rightPadding: 12
        topPadding: 10
        bottomPadding: 10
        Accessible.name: field.label
        Accessible.description: field.hint
        onAccepted: field.submitted(text)
        background: Rectangle {
            radius: 10
            color: "transparent"
            border.width: input.activeFocus ? 2 : 1
            border.color: input.activeFocus ? AppTheme.accent : AppTheme.border
        }
    }
}
