import QtQuick

// Text in one of the theme's slots; every slot uses the Inter family.
Text {
    property string slot: "bodyMedium"
    readonly property var _style: AppTheme.textStyles[slot]
    font.family: AppTheme.fontFamily
    font.pixelSize: _style.size
    font.weight: _style.weight
    font.letterSpacing: _style.tracking
    color: AppTheme.styleColor(slot)
}
