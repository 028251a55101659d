pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Halyard

// What the auto-fix screen shows: the current step and a checklist, the
// checks of the last report, and once the run has ended its outcome, the
// profiles tried and what to do next. It takes values and emits what the
// user asked for; AutoFixScreen binds both to the holders.
ScreenPage {
    id: view

    title: qsTr("autoFix")

    property string phase: "idle"
    // testResult records of the last report; profileAttempt records tried.
    property var results: []
    property var attempts: []
    property bool hasApplied: false
    property string appliedName: ""
    property bool hasScores: false
    property int baselineScore: -1
    property int finalScore: -1
    property string message: ""
    // Which transport the system itself uses, when the run checked it: a
    // key ("autofixSystem…") whose argument is `systemDotHost`, or empty.
    property string systemNoteKey: ""
    property string systemDotHost: ""

    signal startRequested()
    signal runAgainRequested()
    signal doneRequested()

    // Opening the screen starts a run when none has been made yet; coming
    // back to a run going on, or to one that ended, only shows it. Decided
    // once the screen is on show (its push has ended), and not at all for a
    // screen that is already being left.
    function startIfIdle() {
        const leaving = view.StackView.view !== null && (view.StackView.status === StackView.Deactivating
                                                         || view.StackView.status === StackView.Inactive)
        if (!leaving && view.phase === "idle")
            view.startRequested()
    }
    Timer {
        id: startCheck
        interval: 0
        onTriggered: view.startIfIdle()
    }
    StackView.onActivated: startCheck.restart()
    // Shown on its own, outside a stack (as in tests), it is on show at once.
    Component.onCompleted: if (view.StackView.view === null) startCheck.restart()

    readonly property bool finished: phase === "success" || phase === "partial" || phase === "failed"
    readonly property color outcomeColor: phase === "success" ? AppTheme.statusGood
                                        : phase === "partial" ? AppTheme.statusWarning : AppTheme.statusError
    readonly property var passed: results.filter(r => r.status === "pass")
    readonly property var failed: results.filter(r => r.status === "fail")

    function labelOf(phase) {
        return qsTr("autofix" + phase.charAt(0).toUpperCase() + phase.slice(1))
    }

    // Progress.
    SectionCard {
        objectName: "progressCard"
        width: parent.width
        Column {
            width: parent.width
            spacing: 6
            StyledText {
                objectName: "phaseTitle"
                slot: "headlineMedium"
                width: parent.width
                wrapMode: Text.Wrap
                text: view.labelOf(view.phase)
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            StyledText {
                slot: "bodySmall"
                width: parent.width
                wrapMode: Text.Wrap
                text: qsTr("autofixSubtitle")
            }
            Item { width: 1; height: 4 }
            Repeater {
                model: ["detecting", "baseline", "scoring", "selecting", "applying", "retesting"]
                delegate: PhaseRow {
                    required property string modelData
                    objectName: "phase_" + modelData
                    width: parent.width
                    phase: modelData
                    current: view.phase
                }
            }
        }
    }

    // The checks of the last report: passes, then failures.
    SectionHeader { visible: view.results.length > 0; title: qsTr("checks") }
    SectionCard {
        objectName: "checksCard"
        visible: view.results.length > 0
        width: parent.width
        Flow {
            width: parent.width
            spacing: 6
            Repeater {
                model: view.passed
                delegate: StatusPill {
                    required property var modelData
                    objectName: "pass_" + modelData.id
                    tone: "good"
                    icon: "check"
                    label: qsTr(modelData.titleKey)
                }
            }
            Repeater {
                model: view.failed
                delegate: StatusPill {
                    required property var modelData
                    objectName: "fail_" + modelData.id
                    tone: "error"
                    icon: "close"
                    label: qsTr(modelData.titleKey)
                }
            }
        }
    }

    // The outcome.
    SectionHeader { visible: view.finished; title: qsTr("result") }
    SectionCard {
        objectName: "resultCard"
        visible: view.finished
        width: parent.width
        Column {
            width: parent.width
            spacing: 10
            Row {
                spacing: 8
                Icon {
                    objectName: "outcomeIcon"
                    size: 22
                    name: view.phase === "success" ? "check_circle" : view.phase === "partial" ? "error_outline" : "highlight_off"
                    color: view.outcomeColor
                    anchors.verticalCenter: parent.verticalCenter
                }
                StyledText {
                    slot: "titleMedium"
                    color: view.outcomeColor
                    text: view.labelOf(view.phase)
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            Flow {
                objectName: "appliedRow"
                visible: view.hasApplied
                width: parent.width
                spacing: 8
                StyledText { slot: "bodyMedium"; text: qsTr("activeProfile") }
                StatusPill { label: view.appliedName }
            }
            Flow {
                objectName: "scoreRow"
                visible: view.hasScores
                width: parent.width
                spacing: 8
                StyledText { slot: "bodyMedium"; text: qsTr("interferenceScore") }
                StyledText {
                    objectName: "scoreChange"
                    readonly property bool better: view.finalScore < view.baselineScore
                    slot: "bodyMedium"
                    font.weight: better ? Font.DemiBold : Font.Normal
                    color: better ? AppTheme.statusGood : AppTheme.textSecondary
                    // Left to right in every language: the arrow points from before to after.
                    text: "\u200E" + view.baselineScore + " → " + view.finalScore
                }
            }
            StyledText {
                objectName: "outcomeMessage"
                visible: view.message.length > 0
                slot: "bodySmall"
                width: parent.width
                wrapMode: Text.Wrap
                text: Texts.keyOrVerbatim(view.message, "autofix")
            }
            StyledText {
                objectName: "systemNote"
                visible: view.systemNoteKey.length > 0
                slot: "bodySmall"
                width: parent.width
                wrapMode: Text.Wrap
                text: view.systemNoteKey.length > 0 ? qsTr(view.systemNoteKey).arg(view.systemDotHost) : ""
            }
        }
    }

    SectionHeader { visible: view.finished && view.attempts.length > 0; title: qsTr("attempts") }
    AttemptsCard {
        objectName: "attemptsCard"
        visible: view.finished && view.attempts.length > 0
        width: parent.width
        attempts: view.attempts
    }

    Item {
        visible: view.finished
        width: parent.width
        height: visible ? endButtons.height + 16 : 0
        // Side by side where there is room, one above the other in the panel.
        Grid {
            id: endButtons
            readonly property real cell: columns === 2 ? (width - 10) / 2 : width
            x: 20
            y: 8
            width: parent.width - 40
            columns: width >= 340 ? 2 : 1
            spacing: 10
            ActionButton {
                objectName: "runAgain"
                width: endButtons.cell
                outlined: true
                icon: "refresh"
                label: qsTr("runAgain")
                onPressedAction: view.runAgainRequested()
            }
            ActionButton {
                objectName: "autoFixDone"
                width: endButtons.cell
                label: qsTr("done")
                onPressedAction: view.doneRequested()
            }
        }
    }
}
