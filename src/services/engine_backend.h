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
    // Translation key of the one action the app can take on that guidance
    // (see actOnGuidance), when there is one. Guidance the user must act on
    // outside the app offers none.
    virtual std::optional<QString> guidanceAction() const { return std::nullopt; }
    // Why the engine went to `error` on its own, after its start had
    // returned: a translation key or a message. None otherwise.
    virtual std::optional<QString> lastFailure() const { return std::nullopt; }
    virtual bool isNative() const = 0;
    virtual bool filtersQueries() const = 0;
    virtual bool honoursAutoStart() const = 0;

    virtual QCoro::Task<bool> requestPermission() = 0;
    // Throws EngineStartFailure when the system resolver cannot be changed.
    virtual QCoro::Task<void> start(EngineConfig config) = 0;
    virtual QCoro::Task<void> stop() = 0;
    virtual QCoro::Task<void> updateConfig(EngineConfig config) = 0;
    // Protection outlives the app: the system keeps what an earlier run
    // handed it. From `off`, takes over what is still in force (the state
    // goes `on`, watched as after a start) and says whether it found any;
    // asks the user nothing and changes nothing on the system. Engines that
    // end with the app find nothing.
    virtual QCoro::Task<bool> adopt(EngineConfig config)
    {
        Q_UNUSED(config)
        co_return false;
    }
    virtual QCoro::Task<NetworkInfo> readNetworkInfo() = 0;
    // Takes the user to where pendingGuidance() can be acted on (an approval
    // prompt, a settings page). Engines that never ask for anything do nothing.
    virtual QCoro::Task<void> actOnGuidance() { co_return; }

signals:
    void stateChanged(halyard::EngineState state);
    // pendingGuidance() or guidanceAction() changed within a state.
    void guidanceChanged();
    void statsChanged(halyard::EngineStats stats);
    void networkChanged();
    void blocked(halyard::BlockedLookup lookup);
};

} // namespace halyard
