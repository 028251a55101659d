import QtQuick
import QtQuick.Controls
import Halyard

// The screen at "/autofix": the auto-fix view bound to the auto-fix holder.
// Leaving the screen does not stop a run.
AutoFixView {
    id: screen

    routeName: "/autofix"
    readonly property AutoFixProvider autoFix: AutoFixProvider

    phase: autoFix.phase
    results: autoFix.results
    attempts: autoFix.attempts
    hasApplied: autoFix.hasApplied
    // Read again when the language changes: the name is in the UI language.
    appliedName: { Localizer.language; return autoFix.applied.name }
    hasScores: autoFix.hasScores
    baselineScore: autoFix.baselineScore
    finalScore: autoFix.finalScore
    message: autoFix.message
    systemNoteKey: autoFix.systemNoteKey
    systemDotHost: autoFix.systemDotHost

    onRunAgainRequested: {
        screen.autoFix.reset()
        screen.autoFix.run()
    }
    onDoneRequested: if (screen.StackView.view) screen.StackView.view.pop()

    onStartRequested: screen.autoFix.run()
}
