#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace halyard {

// Answers one message exactly once. A reply that is dropped without an answer
// answers empty ("not implemented") when its last copy goes, so a caller never
// waits for a handler that forgot it.
class BinaryReply {
public:
    using Sink = std::function<void(const QByteArray &)>;

    BinaryReply() = default;
    explicit BinaryReply(Sink sink);

    void operator()(const QByteArray &reply) const;
    bool answered() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// Byte transport between the app library and the host, one handler per named channel.
class BinaryMessenger {
public:
    using Handler = std::function<void(const QByteArray &message, BinaryReply reply)>;

    virtual ~BinaryMessenger() = default;
    virtual void send(const QString &channel, const QByteArray &message, BinaryReply::Sink onReply) = 0;
    // An empty handler removes the channel's handler.
    virtual void setMessageHandler(const QString &channel, Handler handler) = 0;
};

// One end of an in-process connection. What one end sends reaches the
// handlers installed on its peer, so the host and the app library can both
// handle calls on the same channel name. A lone messenger is its own peer.
// Delivery always happens on a later turn of the event loop, so neither side
// is re-entered from inside its own send().
class LocalBinaryMessenger : public QObject, public BinaryMessenger {
    Q_OBJECT
public:
    explicit LocalBinaryMessenger(QObject *parent = nullptr) : QObject(parent) {}
    ~LocalBinaryMessenger() override;

    // Joins two ends; each end's sends reach the other's handlers.
    static void connectPeers(LocalBinaryMessenger &a, LocalBinaryMessenger &b);

    void send(const QString &channel, const QByteArray &message, BinaryReply::Sink onReply) override;
    void setMessageHandler(const QString &channel, Handler handler) override;

private:
    LocalBinaryMessenger *receiver() { return m_peer ? m_peer : this; }

    QHash<QString, Handler> m_handlers;
    LocalBinaryMessenger *m_peer = nullptr;
};

} // namespace halyard
