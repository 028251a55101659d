import QtQuick

// The scrolling body of a screen: always draggable, bouncing at the ends.
Flickable {
    id: view
    default property alias children: column.data
    property real maximumWidth: 0
    property real extraTopInset: 8

    contentWidth: width
    contentHeight: column.implicitHeight + extraTopInset + 40
    boundsBehavior: Flickable.DragAndOvershootBounds
    flickableDirection: Flickable.VerticalFlick
    clip: true

    Column {
        id: column
        y: view.extraTopInset
        width: view.maximumWidth > 0 ? Math.min(view.width, view.maximumWidth) : view.width
        x: (view.width - width) / 2
    }
}
