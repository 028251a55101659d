#include "providers/engine_provider.h"

#include "models/error_text.h"
#include "platform/detached_task.h"
#include "platform/log_categories.h"
#include "providers/activity_provider.h"
#include "providers/dns_settings_provider.h"
#include "providers/profiles_provider.h"
#include "providers/protection_provider.h"
#include "providers/settings_provider.h"

#include <QCoreApplication>
#include <QPointer>

namespace halyard {

EngineProvider::EngineProvider(ActivityProvider *activity, std::shared_ptr<NetworkBridge> bridge,
                               std::shared_ptr<DiagnosticsService> diagnostics, DnsSettingsProvider *dnsSettings,
                               ProfilesProvider *profiles, ProtectionProvider *protection, SettingsProvider *settings,
                               Timings timings, QObject *parent)
    : QObject(parent), m_activity(activity), m_bridge(std::move(bridge)), m_diagnostics(std::move(diagnostics)),
      m_dnsSettings(dnsSettings), m_profiles(profiles), m_protection(protection), m_settings(settings),
      m_timings(timings), m_menuBar(m_bridge->messenger()), m_state(m_bridge->backend().state()),
      m_stats(m_bridge->backend().stats())
{
    EngineBackend *backend = &m_bridge->backend();
    m_subscriptions.push_back(connect(backend, &EngineBackend::stateChanged, this, &EngineProvider::onState));
    m_subscriptions.push_back(connect(backend, &EngineBackend::statsChanged, this, &EngineProvider::onStats));
    m_subscriptions.push_back(connect(backend, &EngineBackend::guidanceChanged, this, &EngineProvider::changed));
    m_subscriptions.push_back(
        connect(backend, &EngineBackend::networkChanged, this, &EngineProvider::onNetworkChanged));
    m_subscriptions.push_back(connect(backend, &EngineBackend::blocked, this, &EngineProvider::onBlocked));

    m_configListeners.push_back(
        connect(m_dnsSettings, &DnsSettingsProvider::changed, this, &EngineProvider::onConfigChanged));
    m_configListeners.push_back(
        connect(m_protection, &ProtectionProvider::changed, this, &EngineProvider::onConfigChanged));
    m_configListeners.push_back(
        connect(m_settings, &SettingsProvider::changed, this, &EngineProvider::onConfigChanged));

    m_menuBar.onToggleRequested([self = QPointer<EngineProvider>(this)]() -> QCoro::Task<void> {
        if (!self)
            return []() -> QCoro::Task<void> { co_return; }();
        return self->toggle();
    });
    startDetached(adoptSystemState(), lcEngine, "the system's protection could not be read");
}

EngineProvider::~EngineProvider()
{
    m_menuBar.dispose();
    m_configDebounce.reset();
    for (const auto &subscription : m_subscriptions)
        disconnect(subscription);
    for (const auto &listener : m_configListeners)
        disconnect(listener);
}

void EngineProvider::setState(EngineState state)
{
    if (state == m_state)
        return;
    m_state = state;
    publishToMenuBar();
    emit changed();
}

void EngineProvider::publishToMenuBar()
{
    if (!m_stateKnown)
        return;
    const QByteArray key = engineStateLabelKey(m_state).toUtf8();
    m_menuBar.publish(m_state, QCoreApplication::translate("EngineProvider", key.constData()));
}

QCoro::Task<void> EngineProvider::toggle()
{
    if (isProtected()) {
        co_await stop();
    } else {
        co_await start();
    }
}

QCoro::Task<bool> EngineProvider::start()
{
    switch (m_state) {
    case EngineState::preparing:
    case EngineState::starting:
    case EngineState::stopping:
    case EngineState::on: co_return false;
    case EngineState::off:
    case EngineState::error: break;
    }
    QPointer<EngineProvider> self(this);
    m_stateKnown = true;
    m_lastError.reset();
    setState(EngineState::preparing);

    try {
        const bool allowed = co_await m_bridge->requestPermission();
        if (!self)
            co_return false;
        if (!allowed) {
            m_lastError = QStringLiteral("permissionDenied");
            setState(EngineState::off);
            m_activity->log(ActivityKind::error, QStringLiteral("logPermissionDenied"), std::nullopt,
                            ActivitySeverity::warning);
            emit changed();
            co_return false;
        }
        EngineConfig config = buildConfig();
        const QString profileName = config.profile.name;
        co_await m_bridge->start(std::move(config));
        if (!self)
            co_return false;
        m_activity->log(ActivityKind::engine, QStringLiteral("logEngineStarted"), profileName);
        startDetached(refreshNetwork(), lcEngine, "the network could not be described");
        co_return true;
    } catch (const std::exception &error) {
        if (!self)
            co_return false;
        qCWarning(lcEngine, "engine start failed: %s", error.what());
        m_lastError = errorText(error);
        setState(EngineState::error);
        m_activity->log(ActivityKind::error, QStringLiteral("logEngineFailed"), m_lastError,
                        ActivitySeverity::critical);
        emit changed(); // lastError changed even when the state already was `error`
        co_return false;
    }
}

QCoro::Task<void> EngineProvider::stop()
{
    if (m_state == EngineState::off || m_state == EngineState::stopping)
        co_return;
    QPointer<EngineProvider> self(this);
    m_stateKnown = true;
    try {
        co_await m_bridge->stop();
        if (!self)
            co_return;
        if (m_state == EngineState::on) {
            // The user did not let it be switched off (the prompt dismissed):
            // protection stays, and the panel says why it is still on.
            m_lastError = m_bridge->backend().lastFailure();
            emit changed();
            co_return;
        }
        m_activity->log(ActivityKind::engine, QStringLiteral("logEngineStopped"));
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        m_lastError = errorText(error);
        setState(EngineState::error);
        emit changed();
    }
}

EngineConfig EngineProvider::buildConfig(std::optional<CompatibilityProfile> profile) const
{
    EngineConfig config;
    config.dns = m_dnsSettings->settings();
    config.profile = profile ? std::move(*profile) : m_profiles->active();
    config.blocklists = m_protection->categories();
    config.domainRules = m_protection->domainRules();
    config.tables = EngineConfig::Tables(m_protection->tables()); // copy-assigning would need assignable pairs
    config.failureMode = m_settings->failureMode();
    config.autoStart = m_settings->autoStart();
    config.detailedLog = m_settings->detailedLog();
    return config;
}

QCoro::Task<void> EngineProvider::applyProfile(CompatibilityProfile profile, bool pinned)
{
    m_profiles->setActive(profile, pinned);
    m_activity->log(ActivityKind::profile, QStringLiteral("logProfileApplied"), profile.name);
    if (m_state == EngineState::on)
        co_await m_bridge->updateConfig(buildConfig(profile));
}

void EngineProvider::requestApplyProfile(const CompatibilityProfile &profile, bool pinned)
{
    startDetached(applyProfile(profile, pinned), lcEngine, "the profile could not be handed to the engine");
}

QCoro::Task<void> EngineProvider::refreshNetwork(bool enrich)
{
    QPointer<EngineProvider> self(this);
    NetworkInfo network;
    try {
        network = co_await m_bridge->readNetworkInfo();
        if (enrich && self)
            network = co_await m_diagnostics->enrich(network);
    } catch (const std::exception &error) {
        // Mostly started unawaited: the previous description stays.
        qCWarning(lcEngine, "the network could not be described: %s", error.what());
        co_return;
    }
    if (!self)
        co_return;
    m_network = network;
    m_profiles->setNetwork(m_network);
    emit changed();
}

QCoro::Task<void> EngineProvider::adoptSystemState()
{
    QPointer<EngineProvider> self(this);
    bool inForce = false;
    if (m_state == EngineState::off) {
        try {
            inForce = co_await m_bridge->adopt(buildConfig());
        } catch (const std::exception &error) {
            qCWarning(lcEngine, "the system's protection could not be read: %s", error.what());
        }
        if (!self)
            co_return;
    }
    const bool wasKnown = m_stateKnown;
    m_stateKnown = true;
    if (!wasKnown)
        publishToMenuBar();
    // The network is described from the start, protected or not: the
    // screens and the diagnostics report name it.
    startDetached(refreshNetwork(), lcEngine, "the network could not be described");
    if (inForce)
        co_return;
    // Protect at start-up: once the terms are accepted, and never over
    // something the user started or stopped meanwhile.
    if (!wasKnown && m_state == EngineState::off && honoursAutoStart() && m_settings->autoStart() &&
        m_settings->termsAccepted())
        co_await start();
}

QCoro::Task<void> EngineProvider::resolveGuidance()
{
    QPointer<EngineProvider> self(this);
    co_await m_bridge->backend().actOnGuidance();
    if (self)
        emit changed();
}

void EngineProvider::onState(EngineState state)
{
    // An engine that failed on its own says why; a start that failed says
    // so through its own exception.
    if (state == EngineState::error)
        if (auto failure = m_bridge->backend().lastFailure())
            m_lastError = std::move(failure);
    setState(state);
    if (state == EngineState::error)
        m_activity->log(ActivityKind::error, QStringLiteral("logEngineError"), std::nullopt,
                        ActivitySeverity::critical);
}

void EngineProvider::onStats(EngineStats stats)
{
    // The counters change before anyone is told, so every listener reads the new counts.
    const EngineStats previous = m_stats;
    m_stats = stats;
    if (!m_settings->detailedLog()) {
        const int trackers = stats.trackersBlocked - previous.trackersBlocked;
        const int threats = stats.threatsBlocked - previous.threatsBlocked;
        if (trackers > 0)
            m_activity->log(ActivityKind::blocked, QStringLiteral("logTrackersBlocked"), QString::number(trackers));
        if (threats > 0)
            m_activity->log(ActivityKind::threat, QStringLiteral("logThreatsBlocked"), QString::number(threats),
                            ActivitySeverity::warning);
    }
    emit changed();
}

void EngineProvider::onBlocked(const BlockedLookup &lookup)
{
    if (lookup.isThreat) {
        m_activity->log(ActivityKind::threat, QStringLiteral("logThreatBlockedNamed"), lookup.domain,
                        ActivitySeverity::warning);
    } else {
        m_activity->log(ActivityKind::blocked, QStringLiteral("logTrackerBlockedNamed"), lookup.domain);
    }
}

void EngineProvider::onNetworkChanged()
{
    m_activity->log(ActivityKind::engine, QStringLiteral("logNetworkChanged"));
    startDetached(refreshNetwork(true), lcEngine, "the network could not be described");
}

void EngineProvider::onConfigChanged()
{
    if (m_state != EngineState::on)
        return;
    if (!m_configDebounce) {
        m_configDebounce = std::make_unique<QTimer>();
        m_configDebounce->setSingleShot(true);
        // A coarse timer may fire up to 5% early; the quiet period is a promise.
        m_configDebounce->setTimerType(Qt::PreciseTimer);
        connect(m_configDebounce.get(), &QTimer::timeout, this, [this] {
            startDetached(pushConfigAfterDebounce(), lcEngine, "the configuration could not be pushed");
        });
    }
    m_configDebounce->start(m_timings.configDebounce);
}

QCoro::Task<void> EngineProvider::pushConfigAfterDebounce()
{
    QPointer<EngineProvider> self(this);
    try {
        co_await m_bridge->updateConfig(buildConfig());
    } catch (const std::exception &error) {
        // Kept quietly: whoever rebuilds next shows it.
        if (self)
            m_lastError = errorText(error);
    }
}

} // namespace halyard
