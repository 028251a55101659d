pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls

// A short list of choices that slides up from the bottom of the panel: a
// title, an optional message, one row per choice with the current one in
// bold and marked, and a separate cancel in red that only closes. Picking a
// choice closes the sheet, then emits `chosen`; cancel, Escape or a click
// outside close it without an answer. Focus starts on the current choice;
// the arrow keys move between rows as Tab does.
Popup {
    id: sheet

    property string heading: ""
    property string message: ""
    // [{value, label}], in the order shown.
    property var choices: []
    property string currentValue: ""
    signal chosen(string value)

    parent: Overlay.overlay
    modal: true
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    x: 8
    width: parent ? parent.width - 16 : 260
    y: parent ? parent.height - height - 8 : 0
    padding: 0

    function rowFor(value) {
        for (let i = 0; i < rows.count; ++i) {
            const row = rows.itemAt(i)
            if (row && row.value === value)
                return row
        }
        return rows.count > 0 ? rows.itemAt(0) : cancelRow
    }

    // Whoever opened the sheet gets the keyboard back when it closes, so
    // Escape and Tab go on from where the user was.
    property Item returnFocusTo: null
    onAboutToShow: returnFocusTo = sheet.parent ? sheet.parent.Window.activeFocusItem : null
    onOpened: sheet.rowFor(sheet.currentValue).forceActiveFocus(Qt.TabFocusReason)
    onClosed: {
        if (returnFocusTo)
            returnFocusTo.forceActiveFocus(Qt.PopupFocusReason)
        returnFocusTo = null
    }

    Overlay.modal: Rectangle { color: AppTheme.scrim }

    enter: Transition {
        NumberAnimation { property: "y"; from: sheet.parent ? sheet.parent.height : 0; duration: 220; easing.type: Easing.OutCubic }
    }
    exit: Transition {
        NumberAnimation { property: "y"; to: sheet.parent ? sheet.parent.height : 0; duration: 180; easing.type: Easing.InCubic }
    }

    background: Item {}

    // A child, not the contentItem: ids inside a deferred contentItem are
    // assigned at once, which the tooling rightly flags.
    Column {
        width: sheet.availableWidth
        spacing: 8

        Rectangle {
            width: parent.width
            height: heading.height + choiceList.height
            radius: 14
            color: AppTheme.surface
            border.width: AppTheme.isLight ? 0 : 1
            border.color: AppTheme.border
            clip: true

            Column {
                id: heading
                width: parent.width
                topPadding: 14
                bottomPadding: 10
                spacing: 4
                StyledText {
                    objectName: "sheetTitle"
                    slot: "bodySmall"
                    width: parent.width - 32
                    x: 16
                    horizontalAlignment: Text.AlignHCenter
                    font.weight: Font.DemiBold
                    color: AppTheme.textDimmed
                    wrapMode: Text.Wrap
                    text: sheet.heading
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
                StyledText {
                    objectName: "sheetMessage"
                    slot: "bodySmall"
                    visible: text.length > 0
                    width: parent.width - 32
                    x: 16
                    horizontalAlignment: Text.AlignHCenter
                    color: AppTheme.textDimmed
                    wrapMode: Text.Wrap
                    lineHeight: 1.3
                    text: sheet.message
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }

            // A long list (the languages) scrolls inside the panel's height,
            // keeping the row with focus in view.
            Flickable {
                id: choiceList
                anchors.top: heading.bottom
                width: parent.width
                height: Math.min(choiceColumn.implicitHeight,
                                 Math.max(46, (sheet.parent ? sheet.parent.height : 600) - 16 - 58 - heading.height - 16))
                contentHeight: choiceColumn.implicitHeight
                boundsBehavior: Flickable.StopAtBounds
                clip: true

                function reveal(item) {
                    const top = item.mapToItem(choiceColumn, 0, 0).y
                    if (top < contentY)
                        contentY = top
                    else if (top + item.height > contentY + height)
                        contentY = top + item.height - height
                }

                Column {
                    id: choiceColumn
                    width: parent.width

                    Repeater {
                        id: rows
                        model: sheet.choices
                        delegate: Column {
                            id: entry
                            required property var modelData
                            readonly property string value: modelData.value
                            width: choiceColumn.width
                            function forceActiveFocus(reason) {
                                choiceRow.forceActiveFocus(reason)
                            }
                            CleanDivider { width: parent.width }
                            PressableScale {
                                id: choiceRow
                                objectName: "sheetChoice_" + entry.modelData.value
                                readonly property bool current: entry.modelData.value === sheet.currentValue
                                width: parent.width
                                height: 46
                                targetScale: 1.0
                                accessibleName: entry.modelData.label
                                accessibleRole: Accessible.RadioButton
                                Accessible.checkable: true
                                Accessible.checked: current
                                onActiveFocusChanged: if (activeFocus) choiceList.reveal(choiceRow)
                                Keys.onDownPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                                Keys.onUpPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                                onTapped: {
                                    sheet.close()
                                    sheet.chosen(entry.modelData.value)
                                }
                                Rectangle {
                                    anchors.fill: parent
                                    color: choiceRow.pressed ? Qt.rgba(AppTheme.accent.r, AppTheme.accent.g, AppTheme.accent.b, 0.10) : "transparent"
                                }
                                StyledText {
                                    slot: "bodyLarge"
                                    anchors.centerIn: parent
                                    width: Math.min(implicitWidth, parent.width - 72)
                                    elide: Text.ElideRight
                                    color: AppTheme.accent
                                    font.weight: choiceRow.current ? Font.Bold : Font.Normal
                                    text: entry.modelData.label
                                }
                                Icon {
                                    objectName: "currentMark"
                                    visible: choiceRow.current
                                    anchors.right: parent.right
                                    anchors.rightMargin: 18
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: "check"
                                    size: 18
                                    color: AppTheme.accent
                                }
                            }
                        }
                    }
                }
            }
        }

        Rectangle {
            width: parent.width
            height: 50
            radius: 14
            color: AppTheme.surface
            border.width: AppTheme.isLight ? 0 : 1
            border.color: AppTheme.border
            PressableScale {
                id: cancelRow
                objectName: "sheetCancel"
                anchors.fill: parent
                implicitWidth: 200
                implicitHeight: 50
                targetScale: 0.98
                accessibleName: qsTr("cancel")
                Keys.onUpPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                onTapped: sheet.close()
                StyledText {
                    slot: "bodyLarge"
                    anchors.centerIn: parent
                    font.weight: Font.DemiBold
                    color: AppTheme.statusError
                    text: qsTr("cancel")
                }
            }
        }
    }
}
