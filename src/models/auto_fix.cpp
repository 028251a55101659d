/*
 * Turns auto-fix phases into names and translation keys, and derives one run state from another.
 * copyWith() leaves its source untouched and lays the given changes over a copy, so whatever a
 * step does not mention carries over from the step before. Label keys are built from the phase
 * names, so renaming a phase also changes which translation is looked up.
 */
#include "models/auto_fix.h"

namespace halyard {

QString autoFixPhaseName(AutoFixPhase phase)
{
    switch (phase) {
    case AutoFixPhase::idle: return QStringLiteral("idle");
    case AutoFixPhase::detecting: return QStringLiteral("detecting");
    case AutoFixPhase::baseline: return QStringLiteral("baseline");
    case AutoFixPhase::scoring: return QStringLiteral("scoring");
    case AutoFixPhase::selecting: return QStringLiteral("selecting");
    case AutoFixPhase::applying: return QStringLiteral("applying");
    case AutoFixPhase::retesting: return QStringLiteral("retesting");
    case AutoFixPhase::success: return QStringLiteral("success");
    case AutoFixPhase::partial: return QStringLiteral("partial");
    case AutoFixPhase::failed: return QStringLiteral("failed");
    }
    return QStringLiteral("idle");
}

QString autoFixPhaseLabelKey(AutoFixPhase phase)
{
    const QString name = autoFixPhaseName(phase);
    return QStringLiteral("autofix") + name.left(1).toUpper() + name.mid(1);
}

bool isFinalAutoFixPhase(AutoFixPhase phase)
{
    return phase == AutoFixPhase::success || phase == AutoFixPhase::partial || phase == AutoFixPhase::failed;
}

AutoFixState AutoFixState::starting()
{
    // The member defaults are the starting state, so changing a default in the struct changes what
    // a run begins with.
    return AutoFixState{};
}

AutoFixState AutoFixState::idle()
{
    AutoFixState state;
    state.phase = AutoFixPhase::idle;
    return state;
}

AutoFixState AutoFixState::copyWith(const AutoFixChanges &changes) const
{
    AutoFixState copy = *this;
    if (changes.phase)
        copy.phase = *changes.phase;
    if (changes.network)
        copy.network = changes.network;
    if (changes.report)
        copy.report = changes.report;
    if (changes.applied)
        copy.applied = changes.applied;
    // The list is replaced, not appended to: a caller adding one attempt passes the earlier ones
    // as well.
    if (changes.attempts)
        copy.attempts = *changes.attempts;
    if (changes.baselineScore)
        copy.baselineScore = changes.baselineScore;
    if (changes.finalScore)
        copy.finalScore = changes.finalScore;
    if (changes.message)
        copy.message = changes.message;
    if (changes.systemDotHost)
        copy.systemDotHost = changes.systemDotHost;
    if (changes.systemDotFailed)
        copy.systemDotFailed = *changes.systemDotFailed;
    return copy;
}

std::optional<QString> AutoFixState::systemNoteKey() const
{
    if (!systemDotHost)
        return std::nullopt;
    // A host that is set but empty differs from an unset one: unset gives no note, empty gives the
    // unsupported note, whatever systemDotFailed says.
    if (systemDotHost->isEmpty())
        return QStringLiteral("linuxCustomDohUnsupported");
    return systemDotFailed ? QStringLiteral("autofixSystemDotBlocked") : QStringLiteral("autofixSystemUsesDot");
}

} // namespace halyard
