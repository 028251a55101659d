#pragma once

#include "models/engine_config.h"
#include "models/engine_state.h"
#include "services/desktop/menu_bar_bridge.h"
#include "services/diagnostics_service.h"
#include "services/network_bridge.h"

#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

class QJSEngine;
class QQmlEngine;

namespace halyard {

// The quiet period before a configuration push. Production keeps the
// defaults; tests shorten them.
struct EngineProviderTimings {
    // A burst of settings changes while protected becomes one update this
    // long after the last of them.
    std::chrono::milliseconds configDebounce{400};
};

class ActivityProvider;
class DnsSettingsProvider;
class ProfilesProvider;
class ProtectionProvider;
class SettingsProvider;

// Protection as the screens and the tray see it: the engine's state, the
// configuration built from the other holders, the mirror to the menu bar, and
// the engine's events in the activity log. Notifies on every change.
class EngineProvider : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString state READ stateName NOTIFY changed)
    Q_PROPERTY(QString stateLabelKey READ stateLabelKey NOTIFY changed)
    Q_PROPERTY(bool isProtected READ isProtected NOTIFY changed)
    Q_PROPERTY(bool hasNativeEngine READ hasNativeEngine CONSTANT)
    Q_PROPERTY(bool filtersQueries READ filtersQueries CONSTANT)
    Q_PROPERTY(bool honoursAutoStart READ honoursAutoStart CONSTANT)
    Q_PROPERTY(QString pendingGuidance READ pendingGuidanceText NOTIFY changed)
    Q_PROPERTY(QString guidanceAction READ guidanceActionText NOTIFY changed)
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY changed)
    Q_PROPERTY(QString transport READ transportName NOTIFY changed)
    Q_PROPERTY(QString country READ countryText NOTIFY changed)
    Q_PROPERTY(bool hasIpv6 READ hasIpv6 NOTIFY changed)
    Q_PROPERTY(int trackersBlocked READ trackersBlocked NOTIFY changed)
    Q_PROPERTY(int threatsBlocked READ threatsBlocked NOTIFY changed)

public:
    using Timings = EngineProviderTimings;

    // QML's instance is the one in the engine's provider scope (defined with
    // the other singletons' factories in ui/qml_singletons.cpp).
    static EngineProvider *create(QQmlEngine *, QJSEngine *engine);

    EngineProvider(ActivityProvider *activity, std::shared_ptr<NetworkBridge> bridge,
                   std::shared_ptr<DiagnosticsService> diagnostics, DnsSettingsProvider *dnsSettings,
                   ProfilesProvider *profiles, ProtectionProvider *protection, SettingsProvider *settings,
                   Timings timings = Timings{}, QObject *parent = nullptr);
    ~EngineProvider() override;

    EngineState state() const { return m_state; }
    EngineStats stats() const { return m_stats; }
    const NetworkInfo &network() const { return m_network; }
    const std::optional<QString> &lastError() const { return m_lastError; }

    bool isProtected() const { return m_state == EngineState::on; }
    bool hasNativeEngine() const { return m_bridge->isNative(); }
    bool filtersQueries() const { return m_bridge->filtersQueries(); }
    bool honoursAutoStart() const { return m_bridge->honoursAutoStart(); }
    std::optional<QString> pendingGuidance() const { return m_bridge->pendingGuidance(); }

    // Stops when protected, starts otherwise.
    QCoro::Task<void> toggle();
    // Never throws: a failure ends in `error` with `lastError` set.
    QCoro::Task<bool> start();
    // Never throws: a failure ends in `error` with `lastError` set.
    QCoro::Task<void> stop();
    EngineConfig buildConfig(std::optional<CompatibilityProfile> profile = std::nullopt) const;
    QCoro::Task<void> applyProfile(CompatibilityProfile profile, bool pinned = false);
    QCoro::Task<void> refreshNetwork(bool enrich = false);
    QCoro::Task<void> resolveGuidance();
    // At construction: the state is the system's (protection outlives the
    // app), and with the auto-start switch on, whatever is not in force is
    // switched on. Until then the tray is told nothing, so it never shows
    // "off" for a machine that is protected.
    QCoro::Task<void> adoptSystemState();

    // For QML: the same operations, started and not awaited.
    Q_INVOKABLE void requestToggle() { toggle(); }
    Q_INVOKABLE void requestGuidanceAction() { resolveGuidance(); }
    // The profiles screen's choice: made active (pinned when chosen by hand),
    // and handed to the engine when it is on. Not awaited; a failure is logged.
    Q_INVOKABLE void requestApplyProfile(const halyard::CompatibilityProfile &profile, bool pinned);

    QString stateName() const { return engineStateName(m_state); }
    QString stateLabelKey() const { return engineStateLabelKey(m_state); }
    QString pendingGuidanceText() const { return pendingGuidance().value_or(QString()); }
    // The label key of the action offered with the guidance; empty for none.
    QString guidanceActionText() const { return m_bridge->backend().guidanceAction().value_or(QString()); }
    QString lastErrorText() const { return m_lastError.value_or(QString()); }
    QString transportName() const { return transportTypeName(m_network.transport); }
    QString countryText() const { return m_network.country.value_or(QString()); }
    bool hasIpv6() const { return m_network.hasIpv6; }
    int trackersBlocked() const { return m_stats.trackersBlocked; }
    int threatsBlocked() const { return m_stats.threatsBlocked; }

signals:
    void changed();

private:
    void setState(EngineState state);
    void publishToMenuBar();
    void onState(EngineState state);
    void onStats(EngineStats stats);
    void onBlocked(const BlockedLookup &lookup);
    void onNetworkChanged();
    void onConfigChanged();
    QCoro::Task<void> pushConfigAfterDebounce();

    ActivityProvider *m_activity;
    std::shared_ptr<NetworkBridge> m_bridge;
    std::shared_ptr<DiagnosticsService> m_diagnostics;
    DnsSettingsProvider *m_dnsSettings;
    ProfilesProvider *m_profiles;
    ProtectionProvider *m_protection;
    SettingsProvider *m_settings;
    Timings m_timings;

    MenuBarBridge m_menuBar;
    EngineState m_state;
    EngineStats m_stats;
    NetworkInfo m_network;
    std::optional<QString> m_lastError;
    std::vector<QMetaObject::Connection> m_subscriptions;
    std::vector<QMetaObject::Connection> m_configListeners;
    std::unique_ptr<QTimer> m_configDebounce;
    bool m_stateKnown = false; // adopted, or changed by the user since
    // Shared with coroutines still waiting on the bridge: once the holder is
    // gone they must not touch it.
};

} // namespace halyard
