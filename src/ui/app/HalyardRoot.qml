import QtQuick
import Halyard

// The localisation wrapper around the bootstrap: Arabic lays everything out
// right to left, and every qsTr() binding re-evaluates on a language change.
FocusScope {
    id: root
    focus: true
    implicitWidth: 272
    implicitHeight: 428
    readonly property bool mirrored: LayoutMirroring.enabled

    LayoutMirroring.enabled: Localizer.rightToLeft
    LayoutMirroring.childrenInherit: true

    HalyardBootstrap {
        anchors.fill: parent
        focus: true
    }
}
