import QtQuick

// An upper-case section title; a heading for screen readers, which hear it
// as written rather than spelled in capitals.
Text {
    property string title: ""
    property bool first: false
    text: title.toUpperCase()
    width: parent ? parent.width : implicitWidth
    wrapMode: Text.Wrap
    Accessible.role: Accessible.Heading
    Accessible.name: title
    font.family: AppTheme.fontFamily
    font.pixelSize: 11
    font.weight: Font.Bold
    font.letterSpacing: 1.2
    color: AppTheme.textDimmed
    leftPadding: 24
    rightPadding: 24
    bottomPadding: 6
    topPadding: first ? 0 : 12
}
