import QtQuick

// The screen at "/": the home panel is its whole content.
Item {
    id: shell
    readonly property int bottomInset: 8
    property string routeName: "/"

    Column {
        anchors.centerIn: parent
        spacing: 16

        HalyardWordmark {
            anchors.horizontalCenter: parent.horizontalCenter
            height: 18
        }

        Text {
            objectName: "engineStateLabel"
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("engineOff")
            color: "#FFE6E8EE"
            font.pixelSize: 13
        }
    }
}
