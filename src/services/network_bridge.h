#pragma once

#include "platform/binary_messenger.h"
#include "services/desktop/channel_call.h"
#include "services/engine_backend.h"

#include <QCoroTask>

#include <memory>
#include <optional>

namespace halyard {

// The process-wide facade over the one engine backend. Everything but the
// messenger is forwarded to the backend unchanged.
class NetworkBridge {
public:
    NetworkBridge(std::unique_ptr<EngineBackend> backend, MessengerLink messenger);

    // The bridge of this process. The first call creates the desktop backend,
    // talking to the host over `messenger`; later calls return the same
    // bridge. A later call that brings a messenger when the first one has
    // gone (a new UI engine in the same process) reconnects the same bridge
    // to it rather than leaving it talking to nothing.
    static QCoro::Task<std::shared_ptr<NetworkBridge>> instance(BinaryMessenger *messenger = nullptr);
    // Tests only, before the first instance(): the bridge this process uses
    // instead of the one instance() would make (which backend is chosen
    // depends on what this machine has installed).
    static void install(std::shared_ptr<NetworkBridge> bridge);

    EngineBackend &backend() const { return *m_backend; }
    // The UI engine's messenger, for the app library's other channel client
    // (the engine holder's menu-bar bridge).
    MessengerLink messenger() const { return m_messenger; }

    QCoro::Task<void> start(EngineConfig config) { return m_backend->start(std::move(config)); }
    QCoro::Task<void> stop() { return m_backend->stop(); }
    QCoro::Task<void> updateConfig(EngineConfig config) { return m_backend->updateConfig(std::move(config)); }
    QCoro::Task<bool> adopt(EngineConfig config) { return m_backend->adopt(std::move(config)); }
    QCoro::Task<NetworkInfo> readNetworkInfo() { return m_backend->readNetworkInfo(); }
    QCoro::Task<bool> requestPermission() { return m_backend->requestPermission(); }
    std::optional<QString> pendingGuidance() const { return m_backend->pendingGuidance(); }
    bool isNative() const { return m_backend->isNative(); }
    bool filtersQueries() const { return m_backend->filtersQueries(); }
    bool honoursAutoStart() const { return m_backend->honoursAutoStart(); }

private:
    std::unique_ptr<EngineBackend> m_backend;
    MessengerLink m_messenger;
};

} // namespace halyard
