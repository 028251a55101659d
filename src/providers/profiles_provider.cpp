#include "providers/profiles_provider.h"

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
    co_await m_profiles->clearCache();
}

void ProfilesProvider::refreshHistory()
{
    m_history = m_profiles->history();
    emit changed();
}

} // namespace halyard
