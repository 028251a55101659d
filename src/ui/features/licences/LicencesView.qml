pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Halyard

// What the open-source licences screen shows: every library and font the app
// is built from, with the licence each is used under. A row opens that
// entry's full text as a page above this one. The names and licence names
// are proper names and show as they are in every language.
ScreenPage {
    id: view

    title: qsTr("openSourceLicenses")

    // softwareLicence records (id, name, kind, licenceName, homepage, text);
    // Qt 6.4 has no typed lists of value types, and stand-ins with the same
    // fields work as well.
    property var licences: []

    readonly property var libraries: licences.filter(entry => entry.kind === "library")
    readonly property var fonts: licences.filter(entry => entry.kind === "font")

    // The full text goes on a page of its own; Escape and the back control
    // come back here, to the row it was opened from.
    readonly property Component textPage: Component {
        LicenceTextView {}
    }

    function open(entry) {
        const stack = view.StackView.view
        if (!stack)
            return
        stack.push(view.textPage, {
            routeName: "/licence",
            licenceId: entry.id,
            title: entry.name,
            licenceName: entry.licenceName,
            homepage: entry.homepage,
            licenceText: entry.text
        })
    }

    // A row of an entry; where it is used, a tap opens the entry (an inline
    // component does not see this file's ids).
    component LicenceRow: PressableScale {
        id: row
        required property var entry
        required property int index
        required property int count

        objectName: "licence_" + entry.id
        width: parent ? parent.width : 0
        implicitHeight: Math.max(52, texts.implicitHeight + 22)
        targetScale: 0.98
        accessibleName: Texts.commaList(entry.name, entry.licenceName)
        Keys.onDownPressed: row.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
        Keys.onUpPressed: row.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)

        Rectangle {
            anchors.fill: parent
            color: row.pressed ? Qt.rgba(AppTheme.accent.r, AppTheme.accent.g, AppTheme.accent.b, 0.08)
                               : "transparent"
        }
        Column {
            id: texts
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.right: chevron.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            StyledText {
                objectName: "licenceName"
                slot: "bodyLarge"
                width: parent.width
                // Set, so that it mirrors right to left: the names are Latin
                // and by their own direction would keep to the left.
                horizontalAlignment: Text.AlignLeft
                wrapMode: Text.Wrap
                text: row.entry.name
            }
            StyledText {
                objectName: "licenceLicence"
                slot: "bodySmall"
                width: parent.width
                horizontalAlignment: Text.AlignLeft
                wrapMode: Text.Wrap
                text: row.entry.licenceName
            }
        }
        Icon {
            id: chevron
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            // Onward points the way the reading goes.
            name: row.LayoutMirroring.enabled ? "chevron_left" : "chevron_right"
            size: 18
            color: AppTheme.textDimmed
        }
        CleanDivider {
            visible: row.index < row.count - 1
            anchors.bottom: parent.bottom
            anchors.left: parent.left
            anchors.leftMargin: 16
            anchors.right: parent.right
        }
    }

    StyledText {
        objectName: "licencesIntro"
        slot: "bodySmall"
        width: parent.width
        leftPadding: 24
        rightPadding: 24
        bottomPadding: 4
        wrapMode: Text.Wrap
        lineHeight: 1.3
        text: qsTr("licencesIntro")
    }

    SectionHeader {
        visible: view.libraries.length > 0
        title: qsTr("licencesLibraries")
    }
    SectionCard {
        objectName: "librariesCard"
        visible: view.libraries.length > 0
        width: parent.width
        padding: 0
        Column {
            width: parent.width
            Repeater {
                model: view.libraries
                delegate: LicenceRow {
                    id: libraryRow
                    required property var modelData
                    entry: libraryRow.modelData
                    count: view.libraries.length
                    onTapped: view.open(libraryRow.entry)
                }
            }
        }
    }

    SectionHeader {
        visible: view.fonts.length > 0
        title: qsTr("licencesFonts")
    }
    SectionCard {
        objectName: "fontsCard"
        visible: view.fonts.length > 0
        width: parent.width
        padding: 0
        Column {
            width: parent.width
            Repeater {
                model: view.fonts
                delegate: LicenceRow {
                    id: fontRow
                    required property var modelData
                    entry: fontRow.modelData
                    count: view.fonts.length
                    onTapped: view.open(fontRow.entry)
                }
            }
        }
    }
}
