#include "platform/binary_messenger.h"

#include <QPointer>
#include <QTimer>

namespace halyard {

struct BinaryReply::State {
    Sink sink;
    bool answered = false;
    ~State()
    {
        if (!answered && sink)
            sink(QByteArray());
    }
};

BinaryReply::BinaryReply(Sink sink) : m_state(std::make_shared<State>())
{
    m_state->sink = std::move(sink);
}

void BinaryReply::operator()(const QByteArray &reply) const
{
    if (!m_state || m_state->answered)
        return;
    m_state->answered = true;
    if (m_state->sink)
        m_state->sink(reply);
}

bool BinaryReply::answered() const
{
    return m_state && m_state->answered;
}

LocalBinaryMessenger::~LocalBinaryMessenger()
{
    if (m_peer)
        m_peer->m_peer = nullptr;
}

void LocalBinaryMessenger::connectPeers(LocalBinaryMessenger &a, LocalBinaryMessenger &b)
{
    a.m_peer = &b;
    b.m_peer = &a;
}

void LocalBinaryMessenger::send(const QString &channel, const QByteArray &message, BinaryReply::Sink onReply)
{
    // Detach the bytes so the receiver never shares storage with the sender.
    QByteArray copy(message.constData(), message.size());
    QPointer<LocalBinaryMessenger> self(this);
    QPointer<LocalBinaryMessenger> target(receiver());
    QTimer::singleShot(0, this, [self, target, channel, copy, onReply = std::move(onReply)]() mutable {
        auto deliverReply = [self, onReply](const QByteArray &reply) {
            if (!onReply)
                return;
            QByteArray replyCopy(reply.constData(), reply.size());
            if (!self) {
                onReply(replyCopy);
                return;
            }
            QTimer::singleShot(0, self.data(), [onReply, replyCopy] { onReply(replyCopy); });
        };
        BinaryReply reply(deliverReply);
        if (!target) {
            reply(QByteArray());
            return;
        }
        const auto it = target->m_handlers.constFind(channel);
        if (it == target->m_handlers.constEnd()) {
            reply(QByteArray());
            return;
        }
        Handler handler = it.value(); // keep it alive even if the handler replaces itself
        handler(copy, reply);
    });
}

void LocalBinaryMessenger::setMessageHandler(const QString &channel, Handler handler)
{
    if (handler)
        m_handlers.insert(channel, std::move(handler));
    else
        m_handlers.remove(channel);
}

} // namespace halyard
