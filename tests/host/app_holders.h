#pragma once

// The app library's holders wired as the booted app wires them, over a
// bridge the test builds, with their stored state in a folder of the test's:
// what the end-to-end protection tests drive.

#include "providers/activity_provider.h"
#include "providers/dns_settings_provider.h"
#include "providers/engine_provider.h"
#include "providers/profiles_provider.h"
#include "providers/protection_provider.h"
#include "providers/settings_provider.h"

#include <QDir>

#include "support/await.h"

namespace halyard::host::test {

struct AppHolders {
    std::shared_ptr<StorageService> storage;
    std::shared_ptr<DiagnosticsService> diagnostics;
    std::unique_ptr<ActivityProvider> activity;
    std::unique_ptr<DnsSettingsProvider> dns;
    std::unique_ptr<ProfilesProvider> profiles;
    std::unique_ptr<ProtectionProvider> protection;
    std::unique_ptr<SettingsProvider> settings;
    std::unique_ptr<EngineProvider> engine;

    QStringList states; // every state the engine holder went through, once each in a row

    ~AppHolders() { release(); }

    void build(const QString &dir, std::shared_ptr<NetworkBridge> bridge)
    {
        storage = std::make_shared<StorageService>(
            std::make_shared<SettingsPreferenceStore>(QDir(dir).filePath(QStringLiteral("prefs.conf"))));
        auto dnsService = std::make_shared<DnsService>();
        diagnostics =
            std::make_shared<DiagnosticsService>(dnsService, DistributionEndpoint{}, std::make_shared<Probes>());
        activity = std::make_unique<ActivityProvider>(std::make_shared<ActivityLogService>(storage));
        dns = std::make_unique<DnsSettingsProvider>(storage, dnsService);
        auto profileService = std::make_shared<ProfileService>(storage);
        halyard::test::await(profileService->load());
        profiles = std::make_unique<ProfilesProvider>(profileService);
        protection = std::make_unique<ProtectionProvider>(
            storage, std::make_shared<BlocklistService>(),
            std::make_shared<UpdateService>(storage, DistributionEndpoint{}, [dir] { return dir; }));
        settings = std::make_unique<SettingsProvider>(storage);
        engine = std::make_unique<EngineProvider>(activity.get(), std::move(bridge), diagnostics, dns.get(),
                                                  profiles.get(), protection.get(), settings.get());
        // Transitions only: a notification that changed something else (the
        // network described at start) is no state of its own.
        QObject::connect(engine.get(), &EngineProvider::changed, [this, last = engine->stateName()]() mutable {
            if (engine->stateName() != last)
                states << (last = engine->stateName());
        });
    }

    // The holders go first, before the bridge, the channels and the folder
    // they use: a test calls this at the start of its destructor.
    void release()
    {
        engine.reset();
        settings.reset();
        protection.reset();
        profiles.reset();
        dns.reset();
        activity.reset();
        diagnostics.reset();
        storage.reset();
    }
};

} // namespace halyard::host::test
