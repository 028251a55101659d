import QtQuick
import QtQuick.Controls

// A pushed screen: the frosted bar with its title (and back control when the
// stack can go back), the scrolling body under it, and a snack bar. The body
// clears the bar, so the first row is never hidden beneath it. Escape goes
// back (the app handles it); Tab walks the body's controls in order. A
// screen opens with the keyboard on its first control, so reading starts
// at the top and the focus is never nowhere; a screen with no control keeps
// it on the body, which scrolls by keys.
FocusScope {
    id: page

    property string routeName: ""
    property string title: ""
    property real maximumWidth: 620
    property real extraTopInset: 8
    property alias pullToRefresh: body.pullToRefresh
    default property alias content: body.children
    property alias actions: bar.actions
    readonly property alias scroller: body
    readonly property alias snackBar: snack
    signal refreshRequested()

    // Only the first time: a page shown again when the one above it closes
    // keeps the focus it had.
    property bool _entered: false
    onActiveFocusChanged: {
        if (!activeFocus || _entered)
            return
        _entered = true
        focusFirstControl()
    }
    function focusFirstControl() {
        const first = body.nextItemInFocusChain(true)
        if (first && body.holds(first))
            first.forceActiveFocus(Qt.TabFocusReason)
    }

    ScreenScrollView {
        id: body
        objectName: "screenBody"
        anchors.fill: parent
        topMargin: bar.height
        maximumWidth: page.maximumWidth
        extraTopInset: page.extraTopInset
        focus: true
        onRefreshRequested: page.refreshRequested()
    }

    // Only the wheel the body could not scroll reaches here.
    WheelHandler {
        enabled: page.pullToRefresh
        acceptedDevices: PointerDevice.Mouse | PointerDevice.TouchPad
        onWheel: event => body.wheelPastTop(event.angleDelta.y)
    }

    FrostedGlassAppBar {
        id: bar
        objectName: "appBar"
        anchors.top: parent.top
        title: page.title
        behind: body
        stack: page.StackView.view
    }

    SnackBarHost {
        id: snack
    }
}
