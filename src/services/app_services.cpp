#include "services/app_services.h"

#include "services/settle_all.h"

namespace halyard {
namespace {

// Takes the load by value: its frame then owns the callable (and whatever
// a test's lambda captured) until the load has finished.
QCoro::Task<void> run(BootEnvironment::Load load, AppServices &services)
{
    co_await load(services);
}

QCoro::Task<void> loadProfiles(AppServices &services)
{
    co_await services.profiles->load();
}

QCoro::Task<void> loadBlocklists(AppServices &services)
{
    co_await services.blocklists->load();
}

QCoro::Task<void> initActivityLog(AppServices &services)
{
    co_await services.activityLog->init();
}

} // namespace

QCoro::Task<std::shared_ptr<AppServices>> AppServices::boot(BootEnvironment environment)
{
    auto services = std::make_shared<AppServices>();
    services->storage = co_await StorageService::open(environment.preferences);
    services->bridge = co_await NetworkBridge::instance(environment.messenger);
    services->dns = std::make_shared<DnsService>();

    // The support folder is looked up when the table folder is first needed,
    // not now: nothing at start-up should depend on it.
    auto desktop = environment.desktop ? environment.desktop : std::make_shared<DesktopServices>();
    const DistributionEndpoint endpoint = DistributionEndpoint::configured();
    services->updates = std::make_shared<UpdateService>(services->storage, endpoint,
                                                        [desktop] { return desktop->applicationSupportDirectory(); });
    services->diagnostics = std::make_shared<DiagnosticsService>(services->dns, endpoint);
    services->profiles = std::make_shared<ProfileService>(services->storage);
    services->blocklists = std::make_shared<BlocklistService>();
    services->listUpdater =
        std::make_shared<BlocklistUpdater>(services->storage, services->blocklists, services->updates);
    services->activityLog = std::make_shared<ActivityLogService>(services->storage);

    std::vector<QCoro::Task<void>> loads;
    loads.push_back(
        run(environment.loadProfiles ? environment.loadProfiles : BootEnvironment::Load(loadProfiles), *services));
    loads.push_back(run(environment.loadBlocklists ? environment.loadBlocklists : BootEnvironment::Load(loadBlocklists),
                        *services));
    loads.push_back(run(
        environment.initActivityLog ? environment.initActivityLog : BootEnvironment::Load(initActivityLog), *services));
    co_await settleAll(std::move(loads));

    services->autoFix = std::make_shared<AutoFixService>(services->diagnostics, services->profiles, services->bridge);
    co_return services;
}

} // namespace halyard
