#pragma once

#include "services/profile_service.h"

#include <QObject>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <vector>

namespace halyard {

// The active compatibility profile, whether the user pinned it, and the
// auto-fix history, in front of the screens. Notifies on every change.
class ProfilesProvider : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap active READ activeMap NOTIFY changed)
    Q_PROPERTY(bool pinned READ pinned NOTIFY changed)
    Q_PROPERTY(QVariantList all READ allList NOTIFY changed)
    Q_PROPERTY(QVariantList history READ historyList NOTIFY changed)

public:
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

    QVariantMap activeMap() const { return toVariant(m_active); }
    QVariantList allList() const;
    QVariantList historyList() const;

    static QVariantMap toVariant(const CompatibilityProfile &profile);

signals:
    void changed();

private:
    std::shared_ptr<ProfileService> m_profiles;
    CompatibilityProfile m_active = CompatibilityProfile::builtInDefault();
    bool m_pinned = false;
    std::vector<ProfileAttempt> m_history;
};

} // namespace halyard
