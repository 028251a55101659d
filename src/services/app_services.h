#pragma once

#include "platform/desktop_services.h"
#include "platform/preference_store.h"
#include "services/activity_log_service.h"
#include "services/auto_fix_service.h"
#include "services/blocklist_service.h"
#include "services/blocklist_updater.h"
#include "services/diagnostics_service.h"
#include "services/dns_service.h"
#include "services/network_bridge.h"
#include "services/profile_service.h"
#include "services/storage_service.h"
#include "services/update_service.h"

#include <QCoroTask>

#include <functional>
#include <memory>

namespace halyard {

class AppServices;

// What boot is given from outside: the platform adapters the host registered,
// and the three start-up loads, which tests may replace. A load left empty
// runs the service's own: profiles->load(), blocklists->load(),
// activityLog->init().
struct BootEnvironment {
    std::shared_ptr<PreferenceStore> preferences;
    std::shared_ptr<DesktopServices> desktop;
    // The UI engine's messenger, over which the engine talks to the host.
    // None runs without a host: the engine then finds its channel unanswered.
    BinaryMessenger *messenger = nullptr;

    using Load = std::function<QCoro::Task<void>(AppServices &)>;
    Load loadProfiles;
    Load loadBlocklists;
    Load initActivityLog;
};

// The service container: built once per run by boot() and never replaced.
// Fields follow the start-up order; each later service joins at its place.
class AppServices {
public:
    std::shared_ptr<StorageService> storage;
    std::shared_ptr<NetworkBridge> bridge;
    std::shared_ptr<DnsService> dns;
    std::shared_ptr<DiagnosticsService> diagnostics;
    std::shared_ptr<ProfileService> profiles;
    std::shared_ptr<BlocklistService> blocklists;
    std::shared_ptr<ActivityLogService> activityLog;
    std::shared_ptr<UpdateService> updates;
    std::shared_ptr<BlocklistUpdater> listUpdater;
    std::shared_ptr<AutoFixService> autoFix;

    // Builds and loads every service. The three loads run concurrently; if any
    // fails, boot fails with that error once all three have settled.
    static QCoro::Task<std::shared_ptr<AppServices>> boot(BootEnvironment environment);
};

} // namespace halyard
