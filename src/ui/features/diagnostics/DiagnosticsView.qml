pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Halyard

// What the diagnostics screen shows: the interference score, the run and
// cancel controls, the all-clear or the auto-fix offer, and the results by
// category. It takes values and emits what the user asked for;
// DiagnosticsScreen binds both to the holders.
ScreenPage {
    id: view

    title: qsTr("navDiagnostics")
    pullToRefresh: true

    property bool running: false
    property bool hasReport: false
    property int score: 0
    property string level: "none"
    property int passCount: 0
    property int failCount: 0
    property string latencyBucket: ""
    // testResult records in report order (Qt 6.4 has no typed lists of value
    // types); stand-ins with the same fields work as well.
    property var results: []
    property string country: ""
    property string transport: ""
    // A pull started a run that has not ended yet.
    property bool refreshing: false

    signal runRequested()
    signal cancelRequested()
    signal copyRequested()
    signal autoFixRequested()

    readonly property var categories: ["connectivity", "dns", "transport"]
    readonly property string facts: {
        const parts = []
        if (country.length > 0)
            parts.push(country + " · " + transport.toUpperCase())
        return parts.join("")
    }

    function showCopied() {
        snackBar.show(qsTr("reportCopied"))
    }

    onRefreshRequested: {
        refreshing = true
        view.runRequested()
    }
    onRunningChanged: if (!running) refreshing = false

    actions: [
        PressableScale {
            objectName: "copyReport"
            visible: view.hasReport
            hasAction: view.hasReport
            width: 40
            height: 40
            hapticKind: "medium"
            accessibleName: qsTr("copyReport")
            onTapped: view.copyRequested()
            Icon {
                anchors.centerIn: parent
                name: "content_copy"
                size: 20
                color: AppTheme.textPrimary
            }
            HoverHandler { id: copyHover }
            ToolTipText { visible: copyHover.hovered; text: qsTr("copyReport") }
        },
        SettingsAction {
            stack: view.StackView.view
        }
    ]

    Item {
        visible: view.refreshing
        width: parent.width
        height: visible ? 36 : 0
        Spinner {
            objectName: "refreshSpinner"
            anchors.centerIn: parent
            size: 22
            color: AppTheme.signalInfo
        }
    }

    // 1. Summary.
    SectionCard {
        objectName: "summaryCard"
        width: parent.width
        Row {
            width: parent.width
            spacing: 14
            RadialScoreGauge {
                objectName: "scoreGauge"
                score: view.score
                hasScore: view.hasReport
                level: view.level
                running: view.running
                anchors.verticalCenter: parent.verticalCenter
            }
            Column {
                width: parent.width - 64 - 14
                spacing: 4
                anchors.verticalCenter: parent.verticalCenter
                Flow {
                    width: parent.width
                    spacing: 6
                    StyledText {
                        slot: "titleMedium"
                        width: Math.min(implicitWidth, parent.width)
                        wrapMode: Text.Wrap
                        text: qsTr("interferenceScore")
                    }
                    Rectangle {
                        objectName: "levelPill"
                        // A level is a run's finding: none before one.
                        visible: view.hasReport
                        readonly property color tone: AppTheme.levelColor(view.level)
                        width: Math.min(levelText.implicitWidth + 12, parent.width)
                        height: levelText.implicitHeight + 4
                        radius: Math.min(height / 2, 10)
                        color: Qt.rgba(tone.r, tone.g, tone.b, AppTheme.pillTint)
                        StyledText {
                            id: levelText
                            anchors.centerIn: parent
                            width: Math.min(implicitWidth, parent.width - 12)
                            wrapMode: Text.Wrap
                            horizontalAlignment: Text.AlignHCenter
                            slot: "bodySmall"
                            font.weight: Font.DemiBold
                            color: parent.tone
                            text: qsTr("interference" + view.level.charAt(0).toUpperCase() + view.level.slice(1))
                        }
                    }
                }
                StyledText {
                    objectName: "scoreSummary"
                    slot: "bodySmall"
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: view.hasReport ? qsTr("scoreSummary").arg(view.score).arg(view.passCount).arg(view.results.length)
                                         : qsTr("noDiagnosticsYet")
                }
                Row {
                    objectName: "facts"
                    visible: view.facts.length > 0 || view.latencyBucket.length > 0
                    spacing: 0
                    StyledText {
                        slot: "bodySmall"
                        text: view.facts
                    }
                    StyledText {
                        visible: view.latencyBucket.length > 0
                        slot: "bodySmall"
                        color: AppTheme.signalInfo
                        text: (view.facts.length > 0 ? " · " : "") + view.latencyBucket + " ms"
                    }
                }
            }
        }
    }

    // 2. Run and cancel.
    Item {
        width: parent.width
        height: runControls.height + 16
        // Side by side where there is room, one above the other in the panel.
        Grid {
            id: runControls
            x: 20
            y: 8
            width: parent.width - 40
            columns: width >= 340 ? 2 : 1
            spacing: 10
            ActionButton {
                objectName: "runButton"
                width: view.running && runControls.columns === 2 ? (parent.width - 10) * 0.62 : parent.width
                height: 44
                implicitHeight: 44
                color: AppTheme.signalInfo
                icon: view.running ? "autorenew" : "play_arrow"
                label: view.running ? qsTr("runningTests") : qsTr("runDiagnostics")
                // Stays pressable while running: a second start does nothing.
                onPressedAction: view.runRequested()
            }
            ActionButton {
                objectName: "cancelButton"
                visible: view.running
                width: runControls.columns === 2 ? (parent.width - 10) * 0.38 : parent.width
                height: 44
                implicitHeight: 44
                outlined: true
                color: AppTheme.signalBad
                label: qsTr("cancel")
                onPressedAction: view.cancelRequested()
            }
        }
    }

    // 3. All clear.
    Item {
        objectName: "allClearCard"
        visible: !view.running && view.passCount > 0 && view.failCount === 0
        width: parent.width
        height: visible ? clear.implicitHeight + 16 : 0
        Accessible.role: Accessible.StaticText
        Accessible.name: clearTitle.text + ". " + clearNote.text
        Rectangle {
            id: clear
            x: 20
            y: 8
            width: parent.width - 40
            implicitHeight: clearTexts.implicitHeight + 28
            radius: 14
            color: Qt.rgba(AppTheme.signalGood.r, AppTheme.signalGood.g, AppTheme.signalGood.b, 0.10)
            border.width: 1
            border.color: Qt.rgba(AppTheme.signalGood.r, AppTheme.signalGood.g, AppTheme.signalGood.b, 0.30)
            Icon {
                id: seal
                anchors.left: parent.left
                anchors.leftMargin: 14
                y: 14
                name: "verified"
                size: 22
                color: AppTheme.signalGood
            }
            Column {
                id: clearTexts
                anchors.left: seal.right
                anchors.leftMargin: 12
                anchors.right: parent.right
                anchors.rightMargin: 14
                y: 14
                spacing: 2
                StyledText {
                    id: clearTitle
                    slot: "titleMedium"
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: qsTr("connectionSafe")
                }
                StyledText {
                    id: clearNote
                    slot: "bodySmall"
                    width: parent.width
                    wrapMode: Text.Wrap
                    text: qsTr("allChecksPassedNote").arg(view.results.length)
                }
            }
        }
    }

    // 4. The auto-fix offer.
    Item {
        visible: !view.running && view.failCount > 0
        width: parent.width
        height: visible ? offer.height + 8 : 0
        ActionButton {
            id: offer
            objectName: "autoFixOffer"
            x: 20
            width: parent.width - 40
            color: AppTheme.signalGood
            icon: "auto_fix_high"
            label: qsTr("fixIssuesWithAutoFix", "", view.failCount).arg(view.failCount)
            onPressedAction: view.autoFixRequested()
        }
    }

    // 5. Results.
    StyledText {
        objectName: "diagnosticsIntro"
        visible: view.results.length === 0
        width: parent.width
        topPadding: 24
        leftPadding: 32
        rightPadding: 32
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        slot: "bodyMedium"
        text: qsTr("diagnosticsIntro")
    }
    Repeater {
        model: view.categories
        delegate: Column {
            id: category
            required property string modelData
            readonly property var members: view.results.filter(r => r.category === modelData)
            objectName: "category_" + modelData
            visible: members.length > 0
            width: parent.width
            SectionHeader {
                title: qsTr("category" + category.modelData.charAt(0).toUpperCase() + category.modelData.slice(1))
            }
            SectionCard {
                width: parent.width
                padding: 0
                Column {
                    width: parent.width
                    Repeater {
                        model: category.members
                        delegate: Column {
                            id: entry
                            required property var modelData
                            required property int index
                            width: parent.width
                            TestResultRow {
                                objectName: "result_" + entry.modelData.id
                                width: parent.width
                                result: entry.modelData
                            }
                            CleanDivider {
                                visible: entry.index < category.members.length - 1
                                width: parent.width - 50
                                x: LayoutMirroring.enabled ? 0 : 50
                            }
                        }
                    }
                }
            }
        }
    }
}
