#include "providers/holder_registry.h"

#include "providers/tour_provider.h"

namespace halyard {

void registerStateHolders(ProviderScope &scope)
{
    scope.add<TourProvider>([](ProviderScope &) { return std::make_unique<TourProvider>(); });
    // Then, in this order: SettingsProvider, ActivityProvider, DnsSettingsProvider,
    // ProfilesProvider, ProtectionProvider, EngineProvider, DiagnosticsProvider,
    // AutoFixProvider — each joins here as it is built.
}

} // namespace halyard
