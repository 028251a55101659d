pragma ComponentBehavior: Bound

import QtQuick
import Qt5Compat.GraphicalEffects

// A rounded card that clips its content, so ripples of tiles stay inside.
Item {
    id: card
    default property alias content: inner.data
    property real padding: 16
    property real marginH: 20
    property real marginV: 8

    implicitWidth: inner.childrenRect.width + 2 * padding + 2 * marginH
    implicitHeight: inner.childrenRect.height + 2 * padding + 2 * marginV

    // Qt Quick's software scene graph draws no shader effects: there the
    // light look's shadow is a few offset, widening translucent copies of
    // the card's shape instead.
    readonly property bool blurs: GraphicsInfo.api !== GraphicsInfo.Software

    DropShadow {
        anchors.fill: box
        source: box
        visible: AppTheme.isLight && card.blurs
        verticalOffset: 2
        radius: 8
        samples: 17
        color: AppTheme.sectionCardShadow
    }

    Item {
        objectName: "cardStackedShadow"
        anchors.fill: box
        visible: AppTheme.isLight && !card.blurs
        Repeater {
            model: 4
            Rectangle {
                required property int index
                x: -index
                y: 2 - index
                width: box.width + 2 * index
                height: box.height + 2 * index
                radius: box.radius + index
                color: AppTheme.sectionCardShadow
                // Where all four overlap, next to the card, about as dark as the blurred one.
                opacity: 0.6 - index * 0.15
            }
        }
    }

    Rectangle {
        id: box
        anchors.fill: parent
        anchors.leftMargin: card.marginH
        anchors.rightMargin: card.marginH
        anchors.topMargin: card.marginV
        anchors.bottomMargin: card.marginV
        radius: 14
        color: AppTheme.sectionCard
        border.width: 0.8
        border.color: AppTheme.sectionCardBorder
        clip: true

        Item {
            id: inner
            anchors.fill: parent
            anchors.margins: card.padding
        }
    }
}
