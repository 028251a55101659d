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

    DropShadow {
        anchors.fill: box
        source: box
        visible: AppTheme.isLight
        verticalOffset: 2
        radius: 8
        samples: 17
        color: AppTheme.sectionCardShadow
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
