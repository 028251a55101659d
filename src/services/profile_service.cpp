#include "services/profile_service.h"

#include "models/json_read.h"

#include <algorithm>

namespace halyard {
namespace {

QByteArray readAsset(const AssetReader &assets, const QString &path)
{
    const auto bytes = assets.read(path);
    if (!bytes)
        throw CatalogueError(QStringLiteral("missing asset %1").arg(path).toStdString());
    return *bytes;
}

} // namespace

ProfileService::ProfileService(std::shared_ptr<StorageService> storage, std::shared_ptr<const AssetReader> assets)
    : m_storage(std::move(storage)), m_assets(std::move(assets))
{}

QCoro::Task<std::vector<CompatibilityProfile>> ProfileService::load()
{
    if (!m_loaded) {
        m_profiles = readCatalogue();
        m_loaded = true;
    }
    // A copy on purpose: QCoro 0.8 moves from a non-const lvalue handed to
    // co_return, which would empty the catalogue we keep.
    co_return std::vector<CompatibilityProfile>(m_profiles);
}

std::vector<CompatibilityProfile> ProfileService::readCatalogue() const
{
    const QByteArray indexText = readAsset(*m_assets, QString::fromLatin1(kIndexAsset));
    const Json index = Json::parse(indexText.constBegin(), indexText.constEnd(), nullptr, false);
    if (index.is_discarded() || !index.is_object())
        throw CatalogueError("the profile index is not a JSON object");

    QStringList names;
    try {
        names = json_read::textList(index, "profiles").value_or(QStringList());
    } catch (const JsonShapeError &e) {
        throw CatalogueError(std::string("the profile index: ") + e.what());
    }

    std::vector<CompatibilityProfile> profiles;
    for (const QString &name : names) {
        const QString path = QStringLiteral("assets/profiles/") + name;
        const QByteArray text = readAsset(*m_assets, path);
        const Json json = Json::parse(text.constBegin(), text.constEnd(), nullptr, false);
        if (json.is_discarded())
            continue; // a malformed file costs only itself
        if (!json.is_object())
            throw CatalogueError(QStringLiteral("%1 is not a JSON object").arg(path).toStdString());
        try {
            profiles.push_back(CompatibilityProfile::fromJson(json));
        } catch (const JsonShapeError &e) {
            throw CatalogueError(QStringLiteral("%1: %2").arg(path, QString::fromUtf8(e.what())).toStdString());
        }
    }
    if (profiles.empty())
        profiles.push_back(CompatibilityProfile::builtInDefault());
    return profiles;
}

std::vector<CompatibilityProfile> ProfileService::candidatesFor(const NetworkInfo &network) const
{
    std::vector<CompatibilityProfile> ranked = m_profiles;
    std::stable_sort(ranked.begin(), ranked.end(), [&](const CompatibilityProfile &a, const CompatibilityProfile &b) {
        return a.matchScore(network.country) > b.matchScore(network.country);
    });
    if (ranked.empty())
        ranked.push_back(CompatibilityProfile::builtInDefault());
    return ranked;
}

CompatibilityProfile ProfileService::byId(const std::optional<QString> &id) const
{
    if (id) {
        for (const auto &profile : m_profiles) {
            if (profile.id == *id)
                return profile;
        }
    }
    return CompatibilityProfile::builtInDefault();
}

std::optional<QString> ProfileService::cachedProfileId(const NetworkInfo &network) const
{
    const auto cache = m_storage->getJson(StorageKeys::profileCache);
    if (!cache)
        return std::nullopt;
    const auto it = cache->find(network.cacheKey().toStdString());
    if (it == cache->end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>());
}

QCoro::Task<void> ProfileService::cacheProfile(const NetworkInfo &network, QString id)
{
    Json cache = m_storage->getJson(StorageKeys::profileCache).value_or(Json::object());
    cache[network.cacheKey().toStdString()] = id.toStdString();
    co_await m_storage->setJson(StorageKeys::profileCache, cache);
}

QCoro::Task<void> ProfileService::clearCache()
{
    return m_storage->remove(StorageKeys::profileCache);
}

QCoro::Task<void> ProfileService::recordAttempt(ProfileAttempt attempt)
{
    std::vector<Json> stored = m_storage->getJsonList(StorageKeys::profileHistory);
    Json list = Json::array();
    list.push_back(attempt.toJson());
    for (auto &entry : stored) {
        if (list.size() >= std::size_t(kHistoryLimit))
            break;
        list.push_back(std::move(entry));
    }
    co_await m_storage->setJson(StorageKeys::profileHistory, list);
}

std::vector<ProfileAttempt> ProfileService::history() const
{
    std::vector<ProfileAttempt> attempts;
    for (const auto &entry : m_storage->getJsonList(StorageKeys::profileHistory)) {
        try {
            attempts.push_back(ProfileAttempt::fromJson(entry));
        } catch (const JsonShapeError &) {
            // An entry without a profile id says nothing; the rest still count.
        }
    }
    return attempts;
}

} // namespace halyard
