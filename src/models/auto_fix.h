#pragma once

#include "models/compat_profile.h"
#include "models/diagnostics.h"
#include "models/engine_state.h"

#include <QString>

#include <optional>
#include <vector>

namespace halyard {

// The steps of an auto-fix run, in the order they happen. The last three end it.
enum class AutoFixPhase {
    idle,
    detecting,
    baseline,
    scoring,
    selecting,
    applying,
    retesting,
    success,
    partial,
    failed
};

QString autoFixPhaseName(AutoFixPhase phase);
// "autofixIdle", "autofixDetecting", ...
QString autoFixPhaseLabelKey(AutoFixPhase phase);
bool isFinalAutoFixPhase(AutoFixPhase phase);

// Values left empty keep the current ones.
struct AutoFixChanges {
    std::optional<AutoFixPhase> phase = std::nullopt;
    std::optional<NetworkInfo> network = std::nullopt;
    std::optional<DiagnosticsReport> report = std::nullopt;
    std::optional<CompatibilityProfile> applied = std::nullopt;
    std::optional<std::vector<ProfileAttempt>> attempts = std::nullopt;
    std::optional<int> baselineScore = std::nullopt;
    std::optional<int> finalScore = std::nullopt;
    std::optional<QString> message = std::nullopt;
    std::optional<QString> systemDotHost = std::nullopt;
    std::optional<bool> systemDotFailed = std::nullopt;
};

// One step of an auto-fix run as the screen shows it.
struct AutoFixState {
    AutoFixPhase phase = AutoFixPhase::detecting;
    // The network being fixed, with its country once learnt.
    std::optional<NetworkInfo> network;
    // The latest report of the baseline or a retest; in a final state the
    // one that decided it.
    std::optional<DiagnosticsReport> report;
    // The profile being tried, or the outcome's profile in a final state.
    std::optional<CompatibilityProfile> applied;
    std::vector<ProfileAttempt> attempts; // this run's, oldest first
    std::optional<int> baselineScore;
    std::optional<int> finalScore;
    // A translation key beginning with "autofix", or a failure text.
    std::optional<QString> message;
    // For an engine that hands the system a resolver instead of filtering
    // itself: the DoT host the system's own lookups go to, which every
    // candidate passing its own tests was checked against too; empty when
    // the system cannot use the chosen resolver at all. None for an engine
    // that filters, and before a candidate was tried.
    std::optional<QString> systemDotHost;
    // A candidate passed its own tests, yet the system's path failed it.
    bool systemDotFailed = false;
    // What a run starts with, and what the holder rests in between runs.
    static AutoFixState starting();
    static AutoFixState idle();

    // A value once set cannot be cleared this way.
    AutoFixState copyWith(const AutoFixChanges &changes) const;
    bool isFinal() const { return isFinalAutoFixPhase(phase); }
    // The translation key that says how the system resolves (its argument
    // is systemDotHost), or none when there is nothing to say.
    std::optional<QString> systemNoteKey() const;
};

} // namespace halyard
