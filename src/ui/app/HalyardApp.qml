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
        objectName: "routeStack"
        // Every page carries the route name it was pushed under.
        readonly property string currentRoute: currentItem && currentItem.routeName !== undefined ? currentItem.routeName : ""
        anchors.fill: parent
        Component.onCompleted: {
            const name = Routes.has(app.initialRoute) ? app.initialRoute : "/"
            stack.push(Routes.build(name), {routeName: name}, StackView.Immediate)
        }
    }
}
