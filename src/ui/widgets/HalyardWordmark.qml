import QtQuick

// The product's wordmark. Five taps, each within 2 s of the last, show the
// maker's mark for 5 s with a bounce; taps are ignored meanwhile.
Item {
    id: mark

    property bool dark: !AppTheme.isLight
    // Timer lengths are fixed in the product; tests shorten them.
    property int resetInterval: 2000
    property int revertInterval: 5000

    property int tapCount: 0
    property bool showingMaker: false

    implicitHeight: 18
    implicitWidth: product.implicitHeight > 0 ? height * product.implicitWidth / product.implicitHeight : 0
    width: implicitWidth

    Accessible.role: Accessible.StaticText
    Accessible.name: showingMaker ? "Brindle" : "Halyard"

    function tap() {
        if (showingMaker)
            return
        resetTimer.stop()
        tapCount += 1
        if (tapCount < 5) {
            resetTimer.restart()
            return
        }
        tapCount = 0
        showingMaker = true
        bounce.restart()
        revertTimer.restart()
    }

    Timer {
        id: resetTimer
        interval: mark.resetInterval
        onTriggered: mark.tapCount = 0
    }

    Timer {
        id: revertTimer
        interval: mark.revertInterval
        onTriggered: {
            bounce.restart()
            mark.showingMaker = false
        }
    }

    Item {
        id: body
        anchors.fill: parent
        transformOrigin: Item.Center

        Image {
            id: product
            objectName: "halyard_brand_mark"
            anchors.centerIn: parent
            height: mark.height
            width: implicitHeight > 0 ? height * implicitWidth / implicitHeight : 0
            fillMode: Image.PreserveAspectFit
            mipmap: true
            source: mark.dark ? "qrc:/assets/brand/halyard_wordmark.png" : "qrc:/assets/brand/halyard_wordmark_light.png"
            opacity: mark.showingMaker ? 0 : 1
            scale: opacity
            rotation: (opacity - 1) * 18
            Behavior on opacity {
                NumberAnimation { duration: 500; easing.type: mark.showingMaker ? Easing.InCubic : Easing.OutBack }
            }
        }

        Image {
            id: maker
            objectName: "brindle_brand_mark"
            anchors.centerIn: parent
            height: mark.height
            width: implicitHeight > 0 ? height * implicitWidth / implicitHeight : 0
            fillMode: Image.PreserveAspectFit
            mipmap: true
            source: mark.dark ? "qrc:/assets/brand/brindle_wordmark.png" : "qrc:/assets/brand/brindle_wordmark_light.png"
            opacity: mark.showingMaker ? 1 : 0
            scale: opacity
            rotation: (opacity - 1) * 18
            Behavior on opacity {
                NumberAnimation { duration: 500; easing.type: mark.showingMaker ? Easing.OutBack : Easing.InCubic }
            }
        }
    }

    SequentialAnimation {
        id: bounce
        NumberAnimation { target: body; property: "scale"; from: 1.0; to: 1.15; duration: 300; easing.type: Easing.OutQuad }
        NumberAnimation { target: body; property: "scale"; to: 1.0; duration: 300; easing.type: Easing.OutElastic }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: mark.tap()
    }

    Component.onDestruction: {
        resetTimer.stop()
        revertTimer.stop()
        bounce.stop()
    }
}
