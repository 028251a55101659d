#include "services/network_bridge.h"

#include "services/desktop/desktop_engine_backend.h"
#include "services/desktop/engine_presence.h"
#include "services/desktop/filtering_engine_backend.h"

namespace halyard {
namespace {

// Kept for the rest of the process, like the system configuration it drives.
std::shared_ptr<NetworkBridge> &slot()
{
    static std::shared_ptr<NetworkBridge> bridge;
    return bridge;
}

// Halyard's own engine when the package brought it: it filters, counts and
// takes any resolver. Without it, the system resolver's DNS-over-TLS.
std::unique_ptr<EngineBackend> backendFor(MessengerLink link)
{
    if (filteringEngineInstalled())
        return std::make_unique<FilteringEngineBackend>(SystemDns(link),
                                                        std::make_shared<EngineLink>(QDBusConnection::systemBus()));
    return std::make_unique<DesktopEngineBackend>(SystemDns(link));
}

} // namespace

NetworkBridge::NetworkBridge(std::unique_ptr<EngineBackend> backend, MessengerLink messenger)
    : m_backend(std::move(backend)), m_messenger(messenger)
{}

void NetworkBridge::install(std::shared_ptr<NetworkBridge> bridge)
{
    slot() = std::move(bridge);
}

QCoro::Task<std::shared_ptr<NetworkBridge>> NetworkBridge::instance(BinaryMessenger *messenger)
{
    auto &bridge = slot();
    if (!bridge) {
        MessengerLink link(messenger);
        bridge = std::make_shared<NetworkBridge>(backendFor(link), link);
    } else if (messenger && !bridge->m_messenger.get()) {
        bridge->m_messenger.relink(messenger);
    }
    std::shared_ptr<NetworkBridge> shared = bridge; // a copy: co_return would empty the slot
    co_return shared;
}

} // namespace halyard
