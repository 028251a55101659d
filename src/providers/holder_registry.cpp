#include "providers/holder_registry.h"

#include "platform/detached_task.h"
#include "platform/log_categories.h"
#include "providers/activity_provider.h"
#include "providers/auto_fix_provider.h"
#include "providers/blocklist_schedule.h"
#include "providers/diagnostics_provider.h"
#include "providers/dns_settings_provider.h"
#include "providers/engine_provider.h"
#include "providers/licences_provider.h"
#include "providers/profiles_provider.h"
#include "providers/protection_provider.h"
#include "providers/settings_provider.h"
#include "providers/tour_provider.h"

namespace halyard {

void registerStateHolders(ProviderScope &scope)
{
    scope.add<TourProvider>([](ProviderScope &) { return std::make_unique<TourProvider>(nullptr); });
    scope.add<SettingsProvider>(
        [](ProviderScope &s) { return std::make_unique<SettingsProvider>(s.services().storage); });
    scope.add<ActivityProvider>(
        [](ProviderScope &s) { return std::make_unique<ActivityProvider>(s.services().activityLog); });
    scope.add<DnsSettingsProvider>(
        [](ProviderScope &s) { return std::make_unique<DnsSettingsProvider>(s.services().storage, s.services().dns); });
    scope.add<ProfilesProvider>(
        [](ProviderScope &s) { return std::make_unique<ProfilesProvider>(s.services().profiles); });
    scope.add<ProtectionProvider>([](ProviderScope &s) {
        auto protection =
            std::make_unique<ProtectionProvider>(s.services().storage, s.services().blocklists, s.services().updates);
        // Not awaited: a failure leaves the tables empty and is logged.
        startDetached(protection->loadInstalledTables(), lcStorage,
                      "the installed blocklist tables could not be listed");
        return protection;
    });
    scope.add<EngineProvider>([](ProviderScope &s) {
        auto *dnsSettings = s.read<DnsSettingsProvider>();
        auto *protection = s.read<ProtectionProvider>();
        auto *profiles = s.read<ProfilesProvider>();
        auto *settings = s.read<SettingsProvider>();
        auto *activity = s.read<ActivityProvider>();
        auto engine = std::make_unique<EngineProvider>(activity, s.services().bridge, s.services().diagnostics,
                                                       dnsSettings, profiles, protection, settings);
        // The lists follow protection, so their schedule lives with its state.
        scheduleBlocklistUpdates(engine.get(), protection, s.services().listUpdater);
        return engine;
    });
    scope.add<DiagnosticsProvider>([](ProviderScope &s) {
        auto *dnsSettings = s.read<DnsSettingsProvider>();
        auto *activity = s.read<ActivityProvider>();
        return std::make_unique<DiagnosticsProvider>(dnsSettings, activity, s.services().diagnostics);
    });
    scope.add<AutoFixProvider>([](ProviderScope &s) {
        auto *engine = s.read<EngineProvider>();
        auto *dnsSettings = s.read<DnsSettingsProvider>();
        auto *profiles = s.read<ProfilesProvider>();
        auto *settings = s.read<SettingsProvider>();
        auto *activity = s.read<ActivityProvider>();
        return std::make_unique<AutoFixProvider>(activity, dnsSettings, engine, profiles, s.services().autoFix,
                                                 settings);
    });
    scope.add<LicencesProvider>([](ProviderScope &) { return std::make_unique<LicencesProvider>(AssetReader()); });
}

} // namespace halyard
