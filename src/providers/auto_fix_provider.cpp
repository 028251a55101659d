#include "providers/auto_fix_provider.h"

#include "models/error_text.h"
#include "platform/detached_task.h"
#include "platform/log_categories.h"
#include "platform/signal_wait.h"
#include "providers/activity_provider.h"
#include "providers/dns_settings_provider.h"
#include "providers/engine_provider.h"
#include "providers/profiles_provider.h"
#include "providers/settings_provider.h"

#include <QPointer>

#include <stdexcept>

namespace halyard {

AutoFixProvider::AutoFixProvider(ActivityProvider *activity, DnsSettingsProvider *dnsSettings, EngineProvider *engine,
                                 ProfilesProvider *profiles, std::shared_ptr<AutoFixService> autoFix,
                                 SettingsProvider *settings, QObject *parent)
    : QObject(parent), m_activity(activity), m_dnsSettings(dnsSettings), m_engine(engine), m_profiles(profiles),
      m_autoFix(std::move(autoFix)), m_settings(settings)
{}

AutoFixProvider::~AutoFixProvider()
{
    if (m_current) {
        m_current->cancelled = true;
        m_current->settle();
    }
}

QCoro::Task<void> AutoFixProvider::start()
{
    if (running())
        co_return;
    m_state = AutoFixState::starting();
    emit changed();
    m_activity->log(ActivityKind::diagnostics, QStringLiteral("logAutoFixStarted"));

    auto run = std::make_shared<ListenedRun>();
    m_current = run;
    // The run asks for configurations after waits of its own, by which time
    // the engine holder may have been disposed with the scope.
    QPointer<EngineProvider> engine(m_engine);
    AutoFixService::BuildConfig buildConfig = [engine](std::optional<CompatibilityProfile> profile) {
        if (!engine)
            throw std::runtime_error("the engine holder is gone");
        return engine->buildConfig(std::move(profile));
    };
    // Not awaited: reset() must be able to release this caller while the
    // run is still inside a diagnostics run.
    startDetached(listen(run, m_autoFix, std::move(buildConfig), m_dnsSettings->settings()), lcDiagnostics,
                  "the auto-fix run");
    if (!run->done) {
        // Bounded by the run itself: each of its steps has its own limits.
        SignalWait wait(std::chrono::milliseconds::max());
        wait.on(run.get(), &ListenedRun::settled);
        co_await wait.fired();
    }
}

void AutoFixProvider::run()
{
    start();
}

void AutoFixProvider::reset()
{
    if (m_current) {
        m_current->cancelled = true;
        m_current->settle();
        m_current.reset();
    }
    m_state = AutoFixState::idle();
    emit changed();
}

QCoro::Task<void> AutoFixProvider::listen(std::shared_ptr<ListenedRun> run, std::shared_ptr<AutoFixService> service,
                                          AutoFixService::BuildConfig buildConfig, DnsSettings settings)
{
    // After every wait the holder may be gone or the run reset; `run` (ours)
    // says which, and nothing of the holder is touched then. Leaving the loop
    // destroys the sequence, which ends the run at its next state.
    std::optional<QString> failure;
    try {
        auto states = service->run(std::move(buildConfig), std::move(settings));
        for (auto it = co_await states.begin(); it != states.end(); co_await ++it) {
            if (run->cancelled)
                co_return;
            m_state = *it;
            emit changed();
        }
    } catch (const std::exception &error) {
        failure = errorText(error);
    }
    if (run->cancelled)
        co_return;

    if (failure) {
        // Not logged, and the active profile stays what it was.
        m_state = m_state.copyWith({.phase = AutoFixPhase::failed, .message = failure});
        finish(run);
        co_return;
    }
    co_await applyOutcome(run);
}

QCoro::Task<void> AutoFixProvider::applyOutcome(std::shared_ptr<ListenedRun> run)
{
    const std::optional<CompatibilityProfile> applied = m_state.applied;
    const AutoFixPhase outcome = m_state.phase;
    if (applied) {
        if (m_settings->autoProfile()) {
            std::optional<QString> failure;
            try {
                co_await m_engine->applyProfile(*applied, false);
            } catch (const std::exception &error) {
                failure = errorText(error);
            }
            if (run->cancelled)
                co_return;
            if (failure) {
                // The profile is active but the running engine refused it:
                // that is no fix, whatever the measurements said.
                m_profiles->refreshHistory();
                m_state = m_state.copyWith({.phase = AutoFixPhase::failed, .message = failure});
                finish(run);
                co_return;
            }
        } else {
            m_profiles->setActive(*applied, false);
        }
    }
    m_profiles->refreshHistory();
    const bool succeeded = outcome == AutoFixPhase::success;
    m_activity->log(ActivityKind::profile,
                    succeeded ? QStringLiteral("logAutoFixSucceeded") : QStringLiteral("logAutoFixIncomplete"),
                    applied ? std::optional<QString>(applied->name) : std::nullopt,
                    outcome == AutoFixPhase::failed ? ActivitySeverity::warning : ActivitySeverity::info);
    finish(run);
}

void AutoFixProvider::finish(const std::shared_ptr<ListenedRun> &run)
{
    if (m_current == run)
        m_current.reset();
    emit changed();
    run->settle();
}

} // namespace halyard
