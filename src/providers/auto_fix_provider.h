#pragma once

#include "models/auto_fix.h"
#include "providers/listened_run.h"
#include "services/auto_fix_service.h"

#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <memory>

class QJSEngine;
class QQmlEngine;

namespace halyard {

class ActivityProvider;
class DnsSettingsProvider;
class EngineProvider;
class ProfilesProvider;
class SettingsProvider;

// The auto-fix run behind the auto-fix screen: one at a time, its states
// published as they come, and its outcome made the active profile — pushed
// to the engine when the user lets profiles apply themselves. Notifies on
// every change.
class AutoFixProvider : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString phase READ phaseName NOTIFY changed)
    Q_PROPERTY(QString phaseLabelKey READ phaseLabelKey NOTIFY changed)
    // Position in the order of phases, for the screen's checklist.
    Q_PROPERTY(int phaseIndex READ phaseIndex NOTIFY changed)
    Q_PROPERTY(bool running READ running NOTIFY changed)
    Q_PROPERTY(bool finished READ finished NOTIFY changed)
    // The profile the run made active; `hasApplied` is false while none is named.
    Q_PROPERTY(halyard::CompatibilityProfile applied READ appliedProfile NOTIFY changed)
    Q_PROPERTY(bool hasApplied READ hasApplied NOTIFY changed)
    Q_PROPERTY(bool hasScores READ hasScores NOTIFY changed)
    // -1 when not known (yet).
    Q_PROPERTY(int baselineScore READ baselineScore NOTIFY changed)
    Q_PROPERTY(int finalScore READ finalScore NOTIFY changed)
    // A translation key beginning with "autofix", a failure text, or empty.
    Q_PROPERTY(QString message READ messageText NOTIFY changed)
    // How the system itself resolves, where the engine hands it a resolver:
    // a translation key whose argument is systemDotHost, or empty.
    Q_PROPERTY(QString systemNoteKey READ systemNoteKey NOTIFY changed)
    Q_PROPERTY(QString systemDotHost READ systemDotHost NOTIFY changed)
    Q_PROPERTY(QList<halyard::ProfileAttempt> attempts READ attemptsList NOTIFY changed)
    // The last report's results; empty before the first.
    Q_PROPERTY(QList<halyard::TestResult> results READ resultsList NOTIFY changed)

public:
    // QML's instance is the one in the engine's provider scope (defined with
    // the other singletons' factories in ui/qml_singletons.cpp).
    static AutoFixProvider *create(QQmlEngine *, QJSEngine *engine);

    AutoFixProvider(ActivityProvider *activity, DnsSettingsProvider *dnsSettings, EngineProvider *engine,
                    ProfilesProvider *profiles, std::shared_ptr<AutoFixService> autoFix, SettingsProvider *settings,
                    QObject *parent = nullptr);
    // Disposal: a run still going on is no longer listened to, which ends it
    // at its next step.
    ~AutoFixProvider() override;

    const AutoFixState &state() const { return m_state; }
    bool running() const { return m_state.phase != AutoFixPhase::idle && !m_state.isFinal(); }

    // Completes when the run has ended and its outcome is applied, when it
    // failed, or when reset() stopped listening. While a run is going on it
    // returns at once and changes nothing.
    QCoro::Task<void> start();
    // For the screen: starts a run nobody waits for.
    Q_INVOKABLE void run();
    // Stops listening to a run and rests in `idle` again. What the run
    // already stored (attempts, the engine's configuration) stays.
    Q_INVOKABLE void reset();

    QString phaseName() const { return autoFixPhaseName(m_state.phase); }
    QString phaseLabelKey() const { return autoFixPhaseLabelKey(m_state.phase); }
    int phaseIndex() const { return int(m_state.phase); }
    bool finished() const { return m_state.isFinal(); }
    CompatibilityProfile appliedProfile() const { return m_state.applied.value_or(CompatibilityProfile()); }
    bool hasApplied() const { return m_state.applied.has_value(); }
    bool hasScores() const { return m_state.baselineScore && m_state.finalScore; }
    int baselineScore() const { return m_state.baselineScore.value_or(-1); }
    int finalScore() const { return m_state.finalScore.value_or(-1); }
    QString messageText() const { return m_state.message.value_or(QString()); }
    QString systemNoteKey() const { return m_state.systemNoteKey().value_or(QString()); }
    QString systemDotHost() const { return m_state.systemDotHost.value_or(QString()); }
    QList<ProfileAttempt> attemptsList() const { return {m_state.attempts.begin(), m_state.attempts.end()}; }
    QList<TestResult> resultsList() const { return m_state.report ? m_state.report->results : QList<TestResult>(); }

signals:
    void changed();

private:
    QCoro::Task<void> listen(std::shared_ptr<ListenedRun> run, std::shared_ptr<AutoFixService> service,
                             AutoFixService::BuildConfig buildConfig, DnsSettings settings);
    QCoro::Task<void> applyOutcome(std::shared_ptr<ListenedRun> run);
    void finish(const std::shared_ptr<ListenedRun> &run);

    ActivityProvider *m_activity;
    DnsSettingsProvider *m_dnsSettings;
    EngineProvider *m_engine;
    ProfilesProvider *m_profiles;
    std::shared_ptr<AutoFixService> m_autoFix;
    SettingsProvider *m_settings;
    AutoFixState m_state = AutoFixState::idle();
    std::shared_ptr<ListenedRun> m_current;
};

} // namespace halyard
