import QtQuick
import QtQuick.Controls
import Halyard

// The home panel, laid out like a native menu: the mark and the protection
// state, the shield, the protect command, the engine's notices, and rows that
// lead to the other screens. It keeps no state of its own: the shell hands it
// what the holders say, and it asks the shell to act. Tab and the arrow keys
// move through its controls, Enter and Space press them; its content
// scrolls when the notices make it taller than the panel.
FocusScope {
    id: home

    // What it shows: the engine's state, guidance and last error, the
    // resolver's name and the active profile's. Empty texts show nothing.
    property string engineState: "off"
    property string pendingGuidance: ""
    // The label key of the action offered with the guidance; empty for none.
    property string guidanceAction: ""
    property string lastError: ""
    property string providerName: ""
    property string networkName: ""

    // Asked to open a route; the shell decides how (pushing on its stack).
    signal openRoute(string name)
    signal quitRequested()
    // Asked to switch protection, or to act on the engine's guidance.
    signal toggleRequested()
    signal guidanceActionRequested()

    readonly property bool hasGuidance: pendingGuidance !== ""
    readonly property bool hasError: lastError !== ""
    readonly property bool busy: engineState === "preparing" || engineState === "starting"
                                 || engineState === "stopping"

    // Keeps the control with keyboard focus in view. (Up and Down step
    // through the controls as Tab and Shift+Tab do; each control binds them.)
    readonly property Item focusedItem: Window.activeFocusItem
    onFocusedItemChanged: {
        for (let item = focusedItem; item; item = item.parent)
            if (item === rows) {
                reveal(focusedItem)
                return
            }
    }
    function reveal(item) {
        const top = item.mapToItem(rows, 0, 0).y
        if (top < scroller.contentY)
            scroller.contentY = Math.max(0, top - 4)
        else if (top + item.height > scroller.contentY + scroller.height)
            scroller.contentY = Math.max(0, Math.min(scroller.contentHeight - scroller.height,
                                                     top + item.height - scroller.height + 4))
    }

    function statusColor(state) {
        return AppTheme.stateColor(state, AppTheme.textSecondary)
    }

    // A stored key shows as its translation, anything else (a system
    // message) as it is.
    function errorText(text) {
        return Localizer.hasKey(text) ? qsTr(text) : text
    }

    component Separator: Item {
        width: parent ? parent.width : 0
        height: 11
        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            x: 12
            width: parent.width - 24
            height: 1
            color: AppTheme.hairline
        }
    }

    component MenuRow: Item {
        id: row
        property string label: ""
        property string value: ""
        property string shortcut: ""
        property bool chevron: false
        property bool emphasised: false
        // `enabled` is the item's own: a disabled row takes no pointer at all.
        property bool hovered: false
        signal activated()

        width: parent ? parent.width : 0
        height: content.implicitHeight + 14
        activeFocusOnTab: enabled
        // Its visible text with its value, as a screen reader says it: "DNS: Quad9".
        Accessible.role: Accessible.Button
        Accessible.name: value !== "" ? label + " " + value : label
        Accessible.onPressAction: if (row.enabled) row.activated()
        Keys.onReturnPressed: if (row.enabled) row.activated()
        Keys.onEnterPressed: if (row.enabled) row.activated()
        Keys.onSpacePressed: if (row.enabled) row.activated()
        Keys.onDownPressed: row.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
        Keys.onUpPressed: row.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)

        Rectangle {
            objectName: "rowBackground"
            anchors.fill: parent
            anchors.leftMargin: 5
            anchors.rightMargin: 5
            radius: 5
            color: (row.hovered || row.activeFocus) && row.enabled
                   ? Qt.rgba(AppTheme.accent.r, AppTheme.accent.g, AppTheme.accent.b, 0.22) : "transparent"
            FocusRing { shown: row.activeFocus; inset: 0; radius: 5 }
        }

        Row {
            id: content
            x: 14
            width: parent.width - 28
            anchors.verticalCenter: parent.verticalCenter
            spacing: 0

            Text {
                id: labelText
                objectName: "rowLabel"
                text: row.label
                width: Math.min(implicitWidth, content.width - valueText.width - shortcutText.width - chevronIcon.width
                                - (valueText.visible ? 10 : 0) - (shortcutText.visible ? 10 : 0) - (chevronIcon.visible ? 6 : 0))
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
                font.weight: row.emphasised ? Font.DemiBold : Font.Normal
                color: !row.enabled ? AppTheme.textDimmed : (row.emphasised ? AppTheme.accent : AppTheme.textPrimary)
            }
            Item { width: valueText.visible ? 10 : 0; height: 1 }
            Text {
                id: valueText
                objectName: "rowValue"
                visible: row.value !== ""
                text: row.value
                width: visible ? Math.min(implicitWidth, content.width * 0.55) : 0
                elide: Text.ElideRight
                maximumLineCount: 1
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
                color: AppTheme.textSecondary
            }
            // The label takes what is left.
            Item {
                height: 1
                width: Math.max(0, content.width - labelText.width - valueText.width - shortcutText.width
                                - chevronIcon.width - (valueText.visible ? 10 : 0) - (shortcutText.visible ? 10 : 0)
                                - (chevronIcon.visible ? 6 : 0))
            }
            Item { width: shortcutText.visible ? 10 : 0; height: 1 }
            Text {
                id: shortcutText
                objectName: "rowShortcut"
                visible: row.shortcut !== ""
                width: visible ? implicitWidth : 0
                text: row.shortcut
                font.family: AppTheme.fontFamily
                font.pixelSize: 12
                color: AppTheme.textDimmed
            }
            Item { width: chevronIcon.visible ? 6 : 0; height: 1 }
            Icon {
                id: chevronIcon
                objectName: "rowChevron"
                visible: row.chevron
                width: visible ? 14 : 0
                // Points the way the row leads: to the left when the layout is mirrored.
                name: row.LayoutMirroring.enabled ? "chevron_left" : "chevron_right"
                size: 14
                color: AppTheme.textDimmed
                anchors.verticalCenter: parent.verticalCenter
            }
        }

        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.ArrowCursor
            onEntered: row.hovered = true
            onExited: row.hovered = false
            onClicked: if (row.enabled) row.activated()
        }
    }

    component NoticeRow: Item {
        id: notice
        property string message: ""
        property color tone: AppTheme.statusWarning
        property string actionText: ""
        // An error is said as soon as it appears, not when the reader
        // happens by.
        property bool alert: false
        signal actionTapped()

        width: parent ? parent.width : 0
        implicitHeight: noticeColumn.implicitHeight + 6

        Column {
            id: noticeColumn
            x: 14
            y: 2
            width: parent.width - 28
            spacing: 3
            // The whole text: the part that says what to do comes last.
            Text {
                objectName: "noticeMessage"
                width: parent.width
                text: notice.message
                wrapMode: Text.Wrap
                lineHeight: 1.3
                font.family: AppTheme.fontFamily
                font.pixelSize: 11
                color: notice.tone
                Accessible.role: notice.alert ? Accessible.AlertMessage : Accessible.StaticText
                Accessible.name: text
                // A hidden notice is nothing to a reader either.
                Accessible.ignored: !notice.visible
            }
            Text {
                id: actionLink
                objectName: "noticeAction"
                visible: notice.actionText !== ""
                text: notice.actionText
                font.family: AppTheme.fontFamily
                font.pixelSize: 11
                font.weight: Font.DemiBold
                color: AppTheme.accent
                activeFocusOnTab: visible
                Accessible.role: Accessible.Button
                Accessible.name: text
                Accessible.ignored: !notice.visible || !visible
                Accessible.onPressAction: notice.actionTapped()
                Keys.onReturnPressed: notice.actionTapped()
                Keys.onEnterPressed: notice.actionTapped()
                Keys.onSpacePressed: notice.actionTapped()
                Keys.onDownPressed: actionLink.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                Keys.onUpPressed: actionLink.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                FocusRing { shown: actionLink.activeFocus; radius: 4 }
                MouseArea {
                    anchors.fill: parent
                    onClicked: notice.actionTapped()
                }
            }
        }
    }

    Flickable {
        id: scroller
        objectName: "panelScroll"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.bottom: footer.top
        contentWidth: width
        contentHeight: rows.height
        // Only taller content is dragged; otherwise every press is the rows' own.
        interactive: contentHeight > height
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {
            policy: scroller.contentHeight > scroller.height ? ScrollBar.AsNeeded : ScrollBar.AlwaysOff
        }

    Column {
        id: rows
        objectName: "panelRows"
        width: scroller.width

        Item { objectName: "topGap"; width: 1; height: 8 }

        Item {
            objectName: "statusRow"
            width: rows.width
            height: 6 + 13 + 4
            HalyardWordmark {
                id: wordmark
                objectName: "panelWordmark"
                anchors.left: parent.left
                anchors.leftMargin: 14
                y: 6
                height: 13
            }
            Text {
                objectName: "statusText"
                anchors.right: parent.right
                anchors.rightMargin: 14
                y: 6
                height: 13
                // Never over the wordmark: a long state name is cut instead.
                width: Math.min(implicitWidth, parent.width - 28 - wordmark.width - 8)
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignRight
                verticalAlignment: Text.AlignVCenter
                text: qsTr("panel_" + home.engineState)
                font.family: AppTheme.fontFamily
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: home.statusColor(home.engineState)
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        Item {
            objectName: "shieldCard"
            width: rows.width
            height: 4 + card.height + 4
            Rectangle {
                id: card
                x: 12
                y: 4
                width: parent.width - 24
                height: 6 + orb.height + 6
                radius: 9
                color: "transparent"
                border.width: 1
                border.color: AppTheme.border
                ShieldOrb {
                    id: orb
                    objectName: "shieldOrb"
                    anchors.centerIn: parent
                    size: 92
                    engineState: home.engineState
                    onTapped: home.toggleRequested()
                    Keys.onDownPressed: orb.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                    Keys.onUpPressed: orb.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                }
            }
        }

        MenuRow {
            objectName: "toggleRow"
            label: qsTr(home.engineState === "on" ? "disconnect" : "protect")
            emphasised: true
            // While the engine is on its way nothing can be switched; a
            // screen reader hears why.
            enabled: !home.busy
            Accessible.description: home.busy ? qsTr("panel_" + home.engineState) : ""
            onActivated: home.toggleRequested()
        }

        NoticeRow {
            objectName: "guidanceNotice"
            visible: home.hasGuidance
            height: visible ? implicitHeight : 0
            message: home.hasGuidance ? qsTr(home.pendingGuidance) : ""
            tone: AppTheme.statusWarning
            actionText: home.guidanceAction !== "" ? qsTr(home.guidanceAction) : ""
            onActionTapped: home.guidanceActionRequested()
        }

        NoticeRow {
            objectName: "errorNotice"
            visible: home.hasError
            height: visible ? implicitHeight : 0
            message: home.hasError ? home.errorText(home.lastError) : ""
            tone: AppTheme.statusError
            alert: true
        }

        Separator { objectName: "separator1" }

        MenuRow {
            objectName: "dnsRow"
            label: qsTr("dns") + ":"
            value: home.providerName
            chevron: true
            onActivated: home.openRoute("/dns")
        }

        MenuRow {
            objectName: "networkRow"
            // The profile in use here, named as such: "Network:" beside
            // "DNS:" read as a second resolver.
            label: qsTr("activeProfile") + ":"
            value: home.networkName
            chevron: true
            onActivated: home.openRoute("/profiles")
        }

        Separator { objectName: "separator2" }

        MenuRow {
            objectName: "diagnosticsRow"
            label: qsTr("navDiagnostics") + "\u2026"
            chevron: true
            onActivated: home.openRoute("/diagnostics")
        }

        MenuRow {
            objectName: "autoFixRow"
            label: qsTr("autoFix") + "\u2026"
            onActivated: home.openRoute("/autofix")
        }

        Separator { objectName: "separator3" }

        MenuRow {
            objectName: "settingsRow"
            label: qsTr("navSettings") + "\u2026"
            onActivated: home.openRoute("/settings")
        }

    }
    }

    // Quit stays in view however long the notices above grow.
    Column {
        id: footer
        objectName: "panelFooter"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom

        Separator { objectName: "separator4" }

        MenuRow {
            objectName: "quitRow"
            label: qsTr("quit")
            // The app binds it wherever the panel has focus.
            shortcut: AppShell.shortcutText("Ctrl+Q")
            onActivated: home.quitRequested()
        }

        Item { objectName: "bottomGap"; width: 1; height: 6 }
    }
}
