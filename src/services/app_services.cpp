#include "services/app_services.h"

#include "services/settle_all.h"

namespace halyard {
namespace {

QCoro::Task<void> run(const BootEnvironment::Load &load, AppServices &services)
{
    if (load)
        co_await load(services);
}

} // namespace

QCoro::Task<std::shared_ptr<AppServices>> AppServices::boot(BootEnvironment environment)
{
    auto services = std::make_shared<AppServices>();
    services->storage = co_await StorageService::open(environment.preferences);
    services->dns = std::make_shared<DnsService>();

    std::vector<QCoro::Task<void>> loads;
    loads.push_back(run(environment.loadProfiles, *services));
    loads.push_back(run(environment.loadBlocklists, *services));
    loads.push_back(run(environment.initActivityLog, *services));
    co_await settleAll(std::move(loads));

    co_return services;
}

} // namespace halyard
