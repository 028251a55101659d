import QtQuick

// The maker's wordmark at a given height.
Image {
    property bool dark: !AppTheme.isLight
    source: dark ? "qrc:/assets/brand/brindle_wordmark.png" : "qrc:/assets/brand/brindle_wordmark_light.png"
    fillMode: Image.PreserveAspectFit
    width: implicitHeight > 0 ? height * implicitWidth / implicitHeight : 0
    smooth: true
    mipmap: true
    Accessible.role: Accessible.StaticText
    Accessible.name: "Brindle"
}
