#pragma once

#include "models/compat_profile.h"
#include "services/profile_service.h"

#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <vector>

class QJSEngine;
class QQmlEngine;

namespace halyard {

// The active compatibility profile, whether the user pinned it, and the
// auto-fix history, in front of the screens. Notifies on every change.
class ProfilesProvider : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(halyard::CompatibilityProfile active READ active NOTIFY changed)
    Q_PROPERTY(bool pinned READ pinned NOTIFY changed)
    Q_PROPERTY(QList<halyard::CompatibilityProfile> all READ allList NOTIFY changed)
    // Newest first.
    Q_PROPERTY(QList<halyard::ProfileAttempt> history READ historyList NOTIFY changed)
    // For the network the engine holder last described: the first candidate,
    // and what is remembered for it (`hasRemembered` false when nothing is).
    Q_PROPERTY(halyard::CompatibilityProfile recommended READ recommended NOTIFY changed)
    Q_PROPERTY(halyard::CompatibilityProfile remembered READ remembered NOTIFY changed)
    Q_PROPERTY(bool hasRemembered READ hasRemembered NOTIFY changed)

public:
    // QML's instance is the one in the engine's provider scope (defined with
    // the other singletons' factories in ui/qml_singletons.cpp).
    static ProfilesProvider *create(QQmlEngine *, QJSEngine *engine);

    explicit ProfilesProvider(std::shared_ptr<ProfileService> profiles, QObject *parent = nullptr);

    const std::vector<CompatibilityProfile> &all() const { return m_profiles->profiles(); }
    const CompatibilityProfile &active() const { return m_active; }
    bool pinned() const { return m_pinned; }
    const std::vector<ProfileAttempt> &history() const { return m_history; }

    void setActive(CompatibilityProfile profile, bool pinned = false);
    // None when nothing is remembered; the built-in default when the
    // remembered id is no longer in the catalogue.
    std::optional<CompatibilityProfile> rememberedFor(const NetworkInfo &network) const;
    std::vector<CompatibilityProfile> candidatesFor(const NetworkInfo &network) const;
    // Forgets every network's profile and the pin; the active profile stays.
    QCoro::Task<void> forget();
    void refreshHistory();
    // The engine holder tells which network is current.
    void setNetwork(const NetworkInfo &network);
    const NetworkInfo &network() const { return m_network; }

    // For QML: forgets without being awaited; a failed write is logged.
    Q_INVOKABLE void requestForget();

    CompatibilityProfile recommended() const;
    CompatibilityProfile remembered() const { return rememberedFor(m_network).value_or(CompatibilityProfile()); }
    bool hasRemembered() const { return rememberedFor(m_network).has_value(); }

    QList<CompatibilityProfile> allList() const { return {all().begin(), all().end()}; }
    QList<ProfileAttempt> historyList() const { return {m_history.begin(), m_history.end()}; }

signals:
    void changed();

private:
    std::shared_ptr<ProfileService> m_profiles;
    CompatibilityProfile m_active = CompatibilityProfile::builtInDefault();
    bool m_pinned = false;
    std::vector<ProfileAttempt> m_history;
    NetworkInfo m_network;
};

} // namespace halyard
