// Every reader of JSON Halyard keeps in the preference store, and the
// profile catalogue's reader, on texts a damaged file or another hand left
// there. The first byte picks the reader, the rest is the stored text.
//
// What each must hold: reading never fails the caller; what reads back
// writes a stored form that reads back to the same form; the lists keep
// their caps when written again.

#include "fuzz_check.h"
#include "models/activity_event.h"
#include "models/compat_profile.h"
#include "models/dns_config.h"
#include "models/json_read.h"
#include "models/protection_rules.h"
#include "platform/preference_store.h"
#include "scratch_dir.h"
#include "services/activity_log_service.h"
#include "services/profile_service.h"
#include "services/storage_service.h"
#include "support/await.h"
#include "support/memory_assets.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>

using namespace halyard;
namespace Keys = halyard::StorageKeys;

namespace {

enum Reader : uint8_t {
    dnsSettings,
    domainRules,
    profileHistory, // the attempts auto-fix runs record
    profileCache,
    activityLog,
    profileFile,
    readerCount
};

struct World {
    std::unique_ptr<QTemporaryDir> dir = makeScratchDir();
    std::shared_ptr<SettingsPreferenceStore> store;
    std::shared_ptr<StorageService> storage;
};
std::unique_ptr<World> g_world;

// The stored form of whatever a reader made of it must survive another
// write and read unchanged.
template <typename Record> void checkStable(const Record &record, const char *what)
{
    const Json once = record.toJson();
    const Json twice = Record::fromJson(once).toJson();
    FUZZ_CHECK(once == twice, what);
}

void readDnsSettings(StorageService &storage)
{
    DnsSettings settings;
    if (const auto stored = storage.getJson(Keys::dnsSettings))
        settings = DnsSettings::fromJson(*stored);
    checkStable(settings, "DNS settings change when stored again");
    test::await(storage.setJson(Keys::dnsSettings, settings.toJson()));
    const auto reread = storage.getJson(Keys::dnsSettings);
    FUZZ_CHECK(reread && DnsSettings::fromJson(*reread).toJson() == settings.toJson(),
               "written DNS settings do not read back");
}

void readDomainRules(StorageService &storage)
{
    for (const auto &stored : storage.getJsonList(Keys::domainRules)) {
        try {
            checkStable(DomainRule::fromJson(stored), "a domain rule changes when stored again");
        } catch (const JsonShapeError &) {
            // A rule without a pattern is skipped, as the holder skips it.
        }
    }
}

void readProfileHistory(StorageService &storage, const std::shared_ptr<StorageService> &shared)
{
    ProfileService profiles(shared);
    const auto history = profiles.history();
    for (const auto &attempt : history)
        checkStable(attempt, "an attempt changes when stored again");
    ProfileAttempt next;
    next.profileId = QStringLiteral("fuzz_next");
    next.score = 50;
    next.testedAt = LocalTime::now();
    test::await(profiles.recordAttempt(next));
    const auto written = storage.getJsonList(Keys::profileHistory);
    FUZZ_CHECK(written.size() <= std::size_t(ProfileService::kHistoryLimit), "the history outgrows its limit");
    FUZZ_CHECK(!written.empty() && written.front() == next.toJson(), "the newest attempt is not first");
    FUZZ_CHECK(profiles.history().front().profileId == next.profileId, "the newest attempt does not read back");
}

void readProfileCache(const std::shared_ptr<StorageService> &shared)
{
    ProfileService profiles(shared);
    NetworkInfo network;
    network.transport = TransportType::wifi;
    network.country = QStringLiteral("TR");
    profiles.cachedProfileId(network);
    profiles.cachedProfileId(NetworkInfo{});
    // Whatever was there, remembering a profile makes it the one found.
    test::await(profiles.cacheProfile(network, QStringLiteral("fuzz_cached")));
    FUZZ_CHECK(profiles.cachedProfileId(network) == QStringLiteral("fuzz_cached"), "a cached profile is lost");
}

void readActivityLog(StorageService &storage, const std::shared_ptr<StorageService> &shared)
{
    test::await(storage.setBool(Keys::persistActivity, true));
    ActivityLogService log(shared);
    test::await(log.init());
    for (const auto &event : log.events())
        checkStable(event, "an activity event changes when stored again");
    // Stored events are taken as they are; the next addition trims to the
    // limit and stores what is kept.
    log.log(ActivityKind::engine, QStringLiteral("logEngineStarted"));
    FUZZ_CHECK(log.events().size() <= ActivityLogService::kLimit, "the log outgrows its limit");
    FUZZ_CHECK(storage.getJsonList(Keys::activityLog).size() == log.events().size(), "the stored log is not the log");
}

void readProfileFile(const QByteArray &text, const std::shared_ptr<StorageService> &shared)
{
    auto assets = std::make_shared<test::MemoryAssets>();
    assets->put(QString::fromLatin1(ProfileService::kIndexAsset), R"({"profiles":["fuzz.json"]})")
        .put(QStringLiteral("assets/profiles/fuzz.json"), text);
    ProfileService profiles(shared, assets);
    try {
        const auto loaded = test::await(profiles.load());
        FUZZ_CHECK(!loaded.empty(), "an empty catalogue");
        for (const auto &profile : loaded)
            checkStable(profile, "a profile changes when written again");
    } catch (const CatalogueError &) {
        // A file of the wrong shape fails the catalogue, as it fails boot.
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QCoreApplication app(*argc, *argv);
    g_world = std::make_unique<World>();
    FUZZ_CHECK(g_world->dir->isValid(), "no temporary folder");
    g_world->store = std::make_shared<SettingsPreferenceStore>(g_world->dir->filePath(QStringLiteral("prefs.conf")));
    g_world->storage = std::make_shared<StorageService>(g_world->store);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const auto reader = Reader(data[0] % readerCount);
    const QByteArray bytes(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    // The store hands texts back as it took them; invalid UTF-8 is already
    // replaced by the time a reader sees it.
    const QString text = QString::fromUtf8(bytes);
    StorageService &storage = *g_world->storage;

    switch (reader) {
    case dnsSettings:
        test::await(storage.setString(Keys::dnsSettings, text));
        readDnsSettings(storage);
        break;
    case domainRules:
        test::await(storage.setString(Keys::domainRules, text));
        readDomainRules(storage);
        break;
    case profileHistory:
        test::await(storage.setString(Keys::profileHistory, text));
        readProfileHistory(storage, g_world->storage);
        break;
    case profileCache:
        test::await(storage.setString(Keys::profileCache, text));
        readProfileCache(g_world->storage);
        break;
    case activityLog:
        test::await(storage.setString(Keys::activityLog, text));
        readActivityLog(storage, g_world->storage);
        break;
    case profileFile: readProfileFile(bytes, g_world->storage); break;
    case readerCount: break;
    }
    return 0;
}
