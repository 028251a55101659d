#pragma once

#include "models/engine_state.h"
#include "services/desktop/channel_call.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>

namespace halyard {

// The app library's side of "halyard/menubar": publishes the engine state to
// the tray item and hands the host's toggle requests to the engine holder.
// Once installed, the call handler belongs to the messenger, not to this.
class MenuBarBridge {
public:
    static constexpr const char *kChannel = "halyard/menubar";
    static constexpr const char *kToggleFailed = "toggle_failed";

    using ToggleCallback = std::function<QCoro::Task<void>()>;

    explicit MenuBarBridge(MessengerLink messenger = {}, std::chrono::milliseconds replyTimeout = kChannelReplyTimeout)
        : m_messenger(messenger), m_replyTimeout(replyTimeout)
    {}

    // "setState" with exactly "state" (the state's name) and "label". A host
    // that errs, is missing or does not answer is no reason to fail.
    QCoro::Task<void> publish(EngineState state, QString label) const;
    // "close": the host hides its panel (Escape on the home page). A host
    // without a panel ignores it.
    QCoro::Task<void> requestClose() const;

    // Replaces any earlier handler. "toggle" runs the callback and answers
    // when it is done; every other method is answered with success and
    // ignored.
    void onToggleRequested(ToggleCallback callback);
    // After this the host's calls get the not-implemented reply.
    void dispose();

private:
    MessengerLink m_messenger;
    std::chrono::milliseconds m_replyTimeout;
};

} // namespace halyard
