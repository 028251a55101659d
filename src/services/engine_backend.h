#pragma once

#include "models/engine_config.h"
#include "models/engine_state.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

namespace halyard {

// What turns protection on and off on this machine. Its signals are the
// engine's streams: every state change, new counters, a changed network, one
// blocked lookup. Listeners connect; nothing here ever closes them.
class EngineBackend : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~EngineBackend() override = default;

    virtual EngineState state() const = 0;
    virtual EngineStats stats() const = 0;
    // Translation key of what the user should do next, if anything.
    virtual std::optional<QString> pendingGuidance() const = 0;
    virtual bool isNative() const = 0;
    virtual bool filtersQueries() const = 0;
    virtual bool honoursAutoStart() const = 0;

    virtual QCoro::Task<bool> requestPermission() = 0;
    // Throws EngineStartFailure when the system resolver cannot be changed.
    virtual QCoro::Task<void> start(EngineConfig config) = 0;
    virtual QCoro::Task<void> stop() = 0;
    virtual QCoro::Task<void> updateConfig(EngineConfig config) = 0;
    virtual QCoro::Task<NetworkInfo> readNetworkInfo() = 0;
    // Takes the user to where pendingGuidance() can be acted on (an approval
    // prompt, a settings page). Engines that never ask for anything do nothing.
    virtual QCoro::Task<void> actOnGuidance() { co_return; }

signals:
    void stateChanged(halyard::EngineState state);
    void statsChanged(halyard::EngineStats stats);
    void networkChanged();
    void blocked(halyard::BlockedLookup lookup);
};

} // namespace halyard
