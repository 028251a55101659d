#pragma once

#include "models/compat_profile.h"
#include "models/engine_state.h"
#include "platform/asset_reader.h"
#include "services/catalogue_error.h"
#include "services/storage_service.h"

#include <QCoroTask>

#include <memory>
#include <optional>
#include <vector>

namespace halyard {

// The compatibility profile catalogue, ranked per network, plus what the
// auto-fix runs left behind: the profile that worked on each network
// ("profile_cache") and the newest 30 attempts ("profile_history").
class ProfileService {
public:
    static constexpr int kHistoryLimit = 30;
    static constexpr const char *kIndexAsset = "assets/profiles/index.json";

    explicit ProfileService(std::shared_ptr<StorageService> storage,
                            std::shared_ptr<const AssetReader> assets = std::make_shared<AssetReader>());

    // Reads the catalogue on the first successful call; later calls return
    // the same list. A profile file that is not JSON is skipped; any other
    // fault fails the call and leaves the catalogue unloaded for a retry.
    QCoro::Task<std::vector<CompatibilityProfile>> load();
    bool isLoaded() const { return m_loaded; }
    const std::vector<CompatibilityProfile> &profiles() const { return m_profiles; }

    // Best match first, catalogue order among equals; never empty.
    std::vector<CompatibilityProfile> candidatesFor(const NetworkInfo &network) const;
    // The built-in default for an absent or unknown id.
    CompatibilityProfile byId(const std::optional<QString> &id) const;

    std::optional<QString> cachedProfileId(const NetworkInfo &network) const;
    QCoro::Task<void> cacheProfile(const NetworkInfo &network, QString id);
    QCoro::Task<void> clearCache();

    QCoro::Task<void> recordAttempt(ProfileAttempt attempt);
    std::vector<ProfileAttempt> history() const;

private:
    std::vector<CompatibilityProfile> readCatalogue() const;

    std::shared_ptr<StorageService> m_storage;
    std::shared_ptr<const AssetReader> m_assets;
    std::vector<CompatibilityProfile> m_profiles;
    bool m_loaded = false;
};

} // namespace halyard
