#include "providers/profiles_provider.h"

#include "platform/detached_task.h"
#include "platform/log_categories.h"

#include <QPointer>

namespace halyard {

ProfilesProvider::ProfilesProvider(std::shared_ptr<ProfileService> profiles, QObject *parent)
    : QObject(parent), m_profiles(std::move(profiles)), m_history(m_profiles->history())
{}

void ProfilesProvider::setActive(CompatibilityProfile profile, bool pinned)
{
    m_active = std::move(profile);
    m_pinned = pinned;
    emit changed();
}

std::optional<CompatibilityProfile> ProfilesProvider::rememberedFor(const NetworkInfo &network) const
{
    const auto id = m_profiles->cachedProfileId(network);
    if (!id)
        return std::nullopt;
    return m_profiles->byId(id);
}

std::vector<CompatibilityProfile> ProfilesProvider::candidatesFor(const NetworkInfo &network) const
{
    return m_profiles->candidatesFor(network);
}

QCoro::Task<void> ProfilesProvider::forget()
{
    // Like every change: memory and listeners first, then the store.
    m_pinned = false;
    emit changed();
    QPointer<ProfilesProvider> self(this);
    co_await m_profiles->clearCache();
    // What is remembered for the network reads the store, which only now agrees.
    if (self)
        emit changed();
}

void ProfilesProvider::requestForget()
{
    startDetached(forget(), lcStorage, "the remembered profiles could not be forgotten");
}

void ProfilesProvider::setNetwork(const NetworkInfo &network)
{
    m_network = network;
    emit changed();
}

CompatibilityProfile ProfilesProvider::recommended() const
{
    const auto candidates = candidatesFor(m_network);
    return candidates.empty() ? CompatibilityProfile::builtInDefault() : candidates.front();
}

void ProfilesProvider::refreshHistory()
{
    m_history = m_profiles->history();
    emit changed();
}

} // namespace halyard
