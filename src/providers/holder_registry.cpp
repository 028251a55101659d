#include "providers/holder_registry.h"

#include "providers/dns_settings_provider.h"
#include "providers/tour_provider.h"

namespace halyard {

void registerStateHolders(ProviderScope &scope)
{
    scope.add<TourProvider>([](ProviderScope &) { return std::make_unique<TourProvider>(); });
    // SettingsProvider and ActivityProvider join here, before the DNS settings.
    scope.add<DnsSettingsProvider>([](ProviderScope &s) {
        return std::make_unique<DnsSettingsProvider>(s.services().storage, s.services().dns);
    });
    // Then, in this order: ProfilesProvider, ProtectionProvider, EngineProvider,
    // DiagnosticsProvider, AutoFixProvider.
}

} // namespace halyard
