import QtQuick

// The scrolling body of a screen: always draggable, bouncing at the ends.
// It keeps whatever has keyboard focus inside it in view, and scrolls by
// keys, so what holds no control (results, notes, a table) is reached
// without a mouse. With
// `pullToRefresh`, dragging or wheeling past the top asks for a refresh
// (`refreshRequested`), the desktop's form of pulling a list down.
Flickable {
    id: view
    default property alias children: column.data
    property real maximumWidth: 0
    property real extraTopInset: 8
    property bool pullToRefresh: false
    // How far past the top a pull must go.
    property real pullThreshold: 64
    signal refreshRequested()

    contentWidth: width
    contentHeight: column.implicitHeight + extraTopInset + 40
    boundsBehavior: Flickable.DragAndOvershootBounds
    flickableDirection: Flickable.VerticalFlick
    clip: true

    // What lies under a bar floating over the top (`topMargin`) is not in view.
    function reveal(item) {
        if (!item || contentHeight + topMargin <= height)
            return
        const top = item.mapToItem(column, 0, 0).y + extraTopInset
        const margin = 12
        const lowest = -topMargin
        const highest = contentHeight - height
        if (top - margin < contentY + topMargin)
            contentY = Math.max(lowest, top - margin - topMargin)
        else if (top + item.height + margin > contentY + height)
            contentY = Math.min(highest, top + item.height + margin - height)
    }

    function holds(item) {
        for (let it = item; it; it = it.parent)
            if (it === column)
                return true
        return false
    }

    // The arrows a line at a time, Page Up and Page Down a screenful (less
    // what the bar covers and a line kept for context), Home and End to the
    // ends. A focused control that uses one of these keys takes it first;
    // what it leaves comes here.
    readonly property real lineStep: 40
    function scrollTo(y) {
        const lowest = -topMargin
        const highest = Math.max(lowest, contentHeight - height)
        contentY = Math.max(lowest, Math.min(highest, y))
    }
    Keys.onPressed: event => {
        const page = Math.max(lineStep, height - topMargin - lineStep)
        switch (event.key) {
        case Qt.Key_Down: scrollTo(contentY + lineStep); break
        case Qt.Key_Up: scrollTo(contentY - lineStep); break
        case Qt.Key_PageDown: scrollTo(contentY + page); break
        case Qt.Key_PageUp: scrollTo(contentY - page); break
        case Qt.Key_End: scrollTo(contentHeight); break
        case Qt.Key_Home: scrollTo(-topMargin); break
        default: return
        }
        event.accepted = true
    }

    Connections {
        target: view.Window.window
        function onActiveFocusItemChanged() {
            const item = view.Window.window ? view.Window.window.activeFocusItem : null
            if (view.holds(item))
                view.reveal(item)
        }
    }

    onDragEnded: if (pullToRefresh && contentY < -topMargin - pullThreshold) view.refreshRequested()

    // The wheel past the top. A Flickable does not overshoot with the wheel
    // and passes on what it cannot scroll, so whoever holds it hands that
    // over here (ScreenPage does); a handler on the Flickable itself would
    // take every wheel event from it.
    property real wheelPulled: 0
    function wheelPastTop(deltaY) {
        if (!pullToRefresh || !atYBeginning || deltaY <= 0) {
            wheelPulled = 0
            return
        }
        wheelPulled += deltaY
        // One notch is 120: two notches up while already at the top.
        if (wheelPulled >= 240) {
            wheelPulled = 0
            view.refreshRequested()
        }
    }
    onContentYChanged: if (!atYBeginning) wheelPulled = 0

    Column {
        id: column
        y: view.extraTopInset
        width: view.maximumWidth > 0 ? Math.min(view.width, view.maximumWidth) : view.width
        x: (view.width - width) / 2
    }
}
