import QtQuick
import QtQuick.Controls

// A plain tooltip in the app's font.
ToolTip {
    delay: 600
    font.family: AppTheme.fontFamily
    font.pixelSize: 12
}
