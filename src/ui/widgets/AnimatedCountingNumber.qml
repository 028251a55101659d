import QtQuick

// Counts up to `value` over 400 ms with tabular figures, so the width holds still.
StyledText {
    id: counter
    property int value: 0
    property var formatter: null
    property real shown: 0

    slot: "titleLarge"
    // `formatter` holds a JS function (Qt 6.4 has no function-typed properties): call it as one.
    text: formatter ? formatter.call(counter, Math.round(shown)) : AppTheme.formatCount(shown)

    Behavior on shown {
        NumberAnimation { duration: 400; easing.type: Easing.OutCubic }
    }
    Component.onCompleted: shown = value
    onValueChanged: shown = value
}
