import QtQuick
import QtQuick.Controls

// The root of the UI once the services are ready: one navigation stack of
// named routes, starting with exactly one page.
Item {
    id: app
    property string initialRoute: "/"
    readonly property alias stack: stack

    Rectangle {
        anchors.fill: parent
        color: "#FF0B0D12"
    }

    StackView {
        id: stack
        anchors.fill: parent
        Component.onCompleted: stack.push(Routes.build(app.initialRoute), {}, StackView.Immediate)
    }
}
