import QtQuick
import QtQuick.Controls

// The screen at "/": the home panel is its whole content.
Item {
    id: shell
    readonly property int bottomInset: 8
    property string routeName: "/"

    PanelHome {
        id: home
        objectName: "panelHome"
        anchors.fill: parent
        anchors.bottomMargin: shell.bottomInset
        // Screens that are not part of this build have no route yet; their
        // rows then lead nowhere rather than to a stand-in.
        onOpenRoute: name => {
            if (Routes.has(name) && shell.StackView.view)
                shell.StackView.view.push(Routes.build(name), {routeName: name})
        }
        onQuitRequested: Qt.quit()
    }
}
