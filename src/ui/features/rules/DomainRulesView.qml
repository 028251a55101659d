pragma ComponentBehavior: Bound
import QtQuick
import Halyard

// What the domain rules screen shows: a field to add a rule with the action
// it takes, the rules in their order with a delete on each, and a notice. It
// takes the rules and emits what the user asked for; DomainRulesScreen binds
// both to the protection holder.
ScreenPage {
    id: view

    title: qsTr("customRules")

    // domainRule records (pattern, action, source); stand-ins work as well.
    property var rules: []
    // The action the next rule gets; it stays as it is after an add.
    property string chosenAction: "block"

    signal addRequested(string pattern, string action)
    signal removeRequested(string pattern)

    // Lower case without surrounding spaces; a text without a dot is no
    // domain, and the field keeps it so it can be corrected.
    function addDomain() {
        const pattern = field.text.trim().toLowerCase()
        if (pattern.length === 0 || pattern.indexOf(".") < 0) {
            snackBar.show(qsTr("invalidDomain"))
            return
        }
        view.addRequested(pattern, view.chosenAction)
        field.text = ""
    }

    SectionHeader { title: qsTr("domainRules") }
    SectionCard {
        objectName: "addCard"
        width: parent.width
        Column {
            width: parent.width
            spacing: 12
            LabeledField {
                id: field
                objectName: "domainField"
                width: parent.width
                label: qsTr("domainPattern")
                hint: "*.example.com"
                onSubmitted: view.addDomain()
            }
            Item {
                width: parent.width
                height: 40
                Row {
                    id: segments
                    objectName: "actionSelector"
                    anchors.left: parent.left
                    anchors.right: addButton.left
                    anchors.rightMargin: 12
                    height: parent.height
                    Repeater {
                        model: [{value: "block", icon: "block", key: "block"},
                                {value: "allow", icon: "check", key: "allow"}]
                        delegate: PressableScale {
                            id: segment
                            required property var modelData
                            required property int index
                            readonly property bool selected: view.chosenAction === modelData.value
                            objectName: "segment_" + modelData.value
                            width: segments.width / 2
                            height: segments.height
                            targetScale: 1.0
                            accessibleRole: Accessible.RadioButton
                            accessibleName: qsTr(modelData.key)
                            Accessible.checkable: true
                            Accessible.checked: selected
                            onTapped: view.chosenAction = modelData.value
                            Rectangle {
                                anchors.fill: parent
                                radius: 10
                                color: segment.selected ? Qt.rgba(AppTheme.accent.r, AppTheme.accent.g, AppTheme.accent.b, 0.16)
                                                        : "transparent"
                                border.width: 1
                                border.color: segment.selected ? AppTheme.accent : AppTheme.border
                            }
                            Row {
                                anchors.centerIn: parent
                                spacing: 6
                                Icon {
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: segment.modelData.icon
                                    size: 16
                                    color: segment.selected ? AppTheme.accent : AppTheme.textSecondary
                                }
                                StyledText {
                                    anchors.verticalCenter: parent.verticalCenter
                                    slot: "bodyMedium"
                                    font.weight: segment.selected ? Font.DemiBold : Font.Normal
                                    color: segment.selected ? AppTheme.accent : AppTheme.textSecondary
                                    text: qsTr(segment.modelData.key)
                                }
                            }
                        }
                    }
                }
                PressableScale {
                    id: addButton
                    objectName: "addRuleButton"
                    anchors.right: parent.right
                    width: 40
                    height: 40
                    accessibleName: qsTr("addRule")
                    onTapped: view.addDomain()
                    Rectangle {
                        anchors.fill: parent
                        radius: 12
                        color: AppTheme.accent
                    }
                    Icon {
                        anchors.centerIn: parent
                        name: "add"
                        size: 20
                        color: AppTheme.textOnAccent
                    }
                }
            }
        }
    }

    SectionCard {
        objectName: "rulesCard"
        visible: view.rules.length > 0
        width: parent.width
        padding: 0
        Column {
            width: parent.width
            Repeater {
                model: view.rules
                delegate: Column {
                    id: entry
                    required property var modelData
                    required property int index
                    readonly property bool allows: modelData.action === "allow"
                    objectName: "rule_" + modelData.pattern
                    width: parent.width
                    Item {
                        width: parent.width
                        height: Math.max(52, ruleTexts.implicitHeight + 20)
                        Icon {
                            id: ruleIcon
                            anchors.left: parent.left
                            anchors.leftMargin: 16
                            anchors.verticalCenter: parent.verticalCenter
                            name: entry.allows ? "check_circle" : "block"
                            size: 20
                            color: entry.allows ? AppTheme.ruleAllow : AppTheme.ruleBlock
                        }
                        Column {
                            id: ruleTexts
                            anchors.left: ruleIcon.right
                            anchors.leftMargin: 12
                            anchors.right: deleteButton.left
                            anchors.rightMargin: 4
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 2
                            StyledText {
                                slot: "bodyMedium"
                                width: parent.width
                                // A rule is shown whole: a cut name could be another name.
                                wrapMode: Text.WrapAnywhere
                                color: AppTheme.textPrimary
                                text: entry.modelData.pattern
                                // Names read left to right in every language.
                                horizontalAlignment: view.LayoutMirroring.enabled ? Text.AlignRight : Text.AlignLeft
                            }
                            StyledText {
                                slot: "bodySmall"
                                width: parent.width
                                color: AppTheme.textDimmed
                                text: Localizer.hasKey("ruleSource_" + entry.modelData.source)
                                      ? qsTr("ruleSource_" + entry.modelData.source) : entry.modelData.source
                            }
                        }
                        PressableScale {
                            id: deleteButton
                            objectName: "deleteRule"
                            anchors.right: parent.right
                            anchors.rightMargin: 4
                            anchors.verticalCenter: parent.verticalCenter
                            width: 40
                            height: 40
                            accessibleName: qsTr("deleteRule").arg(entry.modelData.pattern)
                            onTapped: view.removeRequested(entry.modelData.pattern)
                            Icon {
                                anchors.centerIn: parent
                                name: "delete_outline"
                                size: 20
                                color: AppTheme.textSecondary
                            }
                        }
                    }
                    CleanDivider { visible: entry.index < view.rules.length - 1; width: parent.width }
                }
            }
        }
    }

    StyledText {
        objectName: "emptyHint"
        visible: view.rules.length === 0
        slot: "bodySmall"
        width: parent.width
        leftPadding: 28
        rightPadding: 28
        topPadding: 8
        bottomPadding: 8
        wrapMode: Text.Wrap
        lineHeight: 1.5
        text: qsTr("noDomainRules")
    }

    InfoBanner {
        width: parent.width
        icon: "info"
        message: qsTr("rulesNotice")
    }
}
