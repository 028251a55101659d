#pragma once

#include "platform/binary_messenger.h"
#include "platform/method_channel.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <memory>
#include <optional>

namespace halyard {

// The UI engine's messenger as the app library's channel clients hold it.
// The host owns the messenger; when it is a QObject the link notices its end,
// so a client that outlives it finds no host instead of a dangling pointer.
// Copies share one slot: relinking reaches every client made from the link.
class MessengerLink {
public:
    MessengerLink() : m_slot(std::make_shared<Slot>()) {}
    MessengerLink(BinaryMessenger *messenger) : MessengerLink() { relink(messenger); }

    // None when there is no messenger, or it has gone.
    BinaryMessenger *get() const { return (m_slot->guarded && !m_slot->guard) ? nullptr : m_slot->messenger; }
    void relink(BinaryMessenger *messenger)
    {
        m_slot->messenger = messenger;
        m_slot->guard = dynamic_cast<QObject *>(messenger);
        m_slot->guarded = m_slot->guard != nullptr;
    }

private:
    struct Slot {
        BinaryMessenger *messenger = nullptr;
        QPointer<QObject> guard;
        bool guarded = false;
    };
    std::shared_ptr<Slot> m_slot;
};

// How long the app library waits for the host to answer one call. The host
// answers from local state at once; a host that never answers must not hold
// a start, a stop or a poll forever.
inline constexpr std::chrono::milliseconds kChannelReplyTimeout{15000};

// One call on a named channel that always ends: the reply, the not-implemented
// reply when there is no messenger or no handler, or none when the host did
// not answer within `timeout`. Uses nothing of its caller after the wait.
QCoro::Task<std::optional<MethodResponse>> invokeWithin(MessengerLink link, QString channel, QString method,
                                                        CodecValue arguments, std::chrono::milliseconds timeout);

} // namespace halyard
