pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Templates as T
import Qt5Compat.GraphicalEffects

// The bar at the top of every pushed screen. What lies behind it (`behind`,
// usually the page's scrolling content) is blurred and tinted; the back
// control shows only when the navigation stack can go back.
Item {
    id: bar

    property string title: ""
    property Item behind: null
    property T.StackView stack: null     // the stack the screen lives in
    default property alias actions: trailing.data
    readonly property bool canGoBack: stack !== null && stack.depth > 1

    height: 54
    anchors.left: parent ? parent.left : undefined
    anchors.right: parent ? parent.right : undefined
    z: 10

    // Qt Quick's software scene graph (chosen where OpenGL would be a
    // software rasteriser) draws no shader effects: there the bar is a
    // denser tint without blur, over a shadow of stacked translucent shapes.
    readonly property bool blurs: GraphicsInfo.api !== GraphicsInfo.Software

    Item {
        id: shape
        anchors.fill: parent
        visible: false

        Rectangle {
            anchors.fill: parent
            radius: 26
        }
        Rectangle {
            // Square top corners: only the bottom ones are rounded.
            width: parent.width
            height: 26
        }
    }

    Item {
        id: glass
        anchors.fill: parent
        visible: false

        ShaderEffectSource {
            id: grab
            anchors.fill: parent
            // Nothing to grab for where nothing is blurred.
            sourceItem: bar.blurs ? bar.behind : null
            sourceRect: bar.behind ? bar.mapToItem(bar.behind, 0, 0, bar.width, bar.height) : Qt.rect(0, 0, 0, 0)
            live: bar.blurs
            visible: false
        }
        GaussianBlur {
            anchors.fill: parent
            source: grab
            radius: 40
            samples: 41
            deviation: 20
            visible: bar.behind !== null
        }
        Rectangle {
            anchors.fill: parent
            color: AppTheme.glassTint
        }
    }

    DropShadow {
        anchors.fill: masked
        visible: bar.blurs
        source: masked
        verticalOffset: 3
        radius: 10
        samples: 21
        color: AppTheme.glassShadow
    }

    OpacityMask {
        id: masked
        anchors.fill: parent
        visible: bar.blurs
        source: glass
        maskSource: shape
    }

    Item {
        objectName: "appBarSolidGlass"
        anchors.fill: parent
        visible: !bar.blurs

        // The soft shadow under the rounded bottom: a few offset copies of
        // the shape, each wider than the last, darkest where they overlap.
        Repeater {
            model: 4
            Rectangle {
                required property int index
                x: -index
                y: -26 + 1 + index
                width: bar.width + 2 * index
                height: bar.height + 26 + index
                radius: 26 + index
                color: AppTheme.glassShadow
                opacity: 1 - index * 0.22
            }
        }
        Rectangle {
            // Rounded at the bottom only: the top corners lie above the panel.
            anchors.fill: parent
            anchors.topMargin: -26
            radius: 26
            color: AppTheme.glassSolid
        }
    }

    Rectangle {
        // The hairline border follows the rounded bottom.
        anchors.fill: parent
        anchors.topMargin: -26
        radius: 26
        color: "transparent"
        border.width: 0.6
        border.color: AppTheme.glassBorder
        clip: false
    }

    PressableScale {
        id: back
        objectName: "appBarBack"
        visible: bar.canGoBack
        hasAction: bar.canGoBack
        targetScale: 0.96
        anchors.left: parent.left
        anchors.leftMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        width: 40
        height: 40
        onTapped: bar.stack.pop()

        Icon {
            anchors.centerIn: parent
            // Back points to where the reading comes from: right, right to left.
            name: back.LayoutMirroring.enabled ? "arrow_forward_ios" : "arrow_back_ios_new"
            size: 18
            color: AppTheme.textPrimary
        }
        accessibleName: qsTr("back")
    }

    Text {
        objectName: "appBarTitle"
        // Centred in the room between the back control and the actions, 10
        // from each: with two actions in the narrow panel a title centred on
        // the whole bar would keep only a few letters.
        anchors.left: back.right
        anchors.leftMargin: 10
        anchors.right: trailing.left
        anchors.rightMargin: 10
        anchors.verticalCenter: parent.verticalCenter
        Accessible.role: Accessible.Heading
        Accessible.name: text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        // A title longer than its room (a translation beside two actions)
        // gets smaller, then takes a second line; cut only as a last resort.
        height: parent.height - 8
        fontSizeMode: Text.Fit
        minimumPixelSize: 12
        wrapMode: Text.Wrap
        maximumLineCount: 2
        elide: Text.ElideRight
        text: bar.title
        font.family: AppTheme.fontFamily
        font.pixelSize: 16
        font.weight: Font.DemiBold
        font.letterSpacing: -0.3
        color: AppTheme.textPrimary
    }

    Row {
        id: trailing
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
    }
}
