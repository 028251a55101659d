import QtQuick

// A Material Design icon by name (the font's ligatures turn the name into the glyph).
Text {
    property string name: ""
    property real size: 18
    text: name
    font.family: AppTheme.iconFamily
    font.pixelSize: size
    width: size
    height: size
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    renderType: Text.QtRendering
}
