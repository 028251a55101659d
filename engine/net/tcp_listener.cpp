#include "net/tcp_listener.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace halyard::engine {

namespace {

class TcpClient : public QObject {
public:
    TcpClient(QTcpSocket *socket, QueryHandler &handler, int &connections, QObject *parent)
        : QObject(parent), m_socket(socket), m_handler(handler), m_connections(connections)
    {
        ++m_connections;
        m_socket->setParent(this);
        // Enough for a few whole queries; the rest waits in the kernel.
        m_socket->setReadBufferSize(64 * 1024);
        m_idle.setSingleShot(true);
        m_idle.setInterval(TcpListener::idleLimit);
        connect(&m_idle, &QTimer::timeout, this, [this] {
            if (m_outstanding == 0)
                m_socket->disconnectFromHost();
            else
                m_idle.start();
        });
        connect(m_socket, &QTcpSocket::readyRead, this, &TcpClient::read);
        connect(m_socket, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        m_idle.start();
    }
    ~TcpClient() override { --m_connections; }

private:
    void read()
    {
        while (m_outstanding < TcpListener::maxOutstanding) {
            if (m_socket->bytesAvailable() < 2)
                return;
            char prefix[2];
            m_socket->peek(prefix, 2);
            const qint64 length = (qint64(std::uint8_t(prefix[0])) << 8) | std::uint8_t(prefix[1]);
            if (m_socket->bytesAvailable() < 2 + length)
                return;
            m_socket->skip(2);
            const QByteArray message = m_socket->read(length);
            m_idle.start();
            take(std::string_view(message.constData(), std::size_t(message.size())));
        }
    }

    void take(std::string_view message)
    {
        std::string answer;
        PendingQueryPtr pending;
        switch (m_handler.take(message, false, answer, pending)) {
        case QueryHandler::Outcome::answered: write(answer); break;
        case QueryHandler::Outcome::dropped: break;
        case QueryHandler::Outcome::forward:
            ++m_outstanding;
            pending->reply = [self = QPointer<TcpClient>(this)](std::string reply) {
                if (!self)
                    return;
                --self->m_outstanding;
                self->write(reply);
                self->read(); // it may have stopped reading at the bound
            };
            m_handler.forward(pending);
            break;
        }
    }

    void write(const std::string &answer)
    {
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            return;
        const char prefix[2] = {char(answer.size() >> 8), char(answer.size() & 0xff)};
        m_socket->write(prefix, 2);
        m_socket->write(answer.data(), qint64(answer.size()));
    }

    QTcpSocket *m_socket;
    QueryHandler &m_handler;
    int &m_connections;
    int m_outstanding = 0;
    QTimer m_idle;
};

} // namespace

TcpListener::TcpListener(QueryHandler &handler) : m_handler(handler) {}

std::unique_ptr<TcpListener> TcpListener::open(const ListenAddress &address, QueryHandler &handler, QString *error)
{
    if (!address.address.isLoopback()) {
        *error = QStringLiteral("%1 is not a loopback address").arg(address.address.toString());
        return nullptr;
    }
    std::unique_ptr<TcpListener> listener(new TcpListener(handler));
    listener->m_server.setMaxPendingConnections(64);
    if (!listener->m_server.listen(address.address, address.port)) {
        *error = QStringLiteral("cannot listen on %1 port %2 (TCP): %3")
                     .arg(address.address.toString())
                     .arg(address.port)
                     .arg(listener->m_server.errorString());
        return nullptr;
    }
    connect(&listener->m_server, &QTcpServer::newConnection, listener.get(), &TcpListener::accept);
    return listener;
}

void TcpListener::accept()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        if (m_connections >= maxConnections || !socket->peerAddress().isLoopback()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // It goes when its peer does, or with the listener.
        new TcpClient(socket, m_handler, m_connections, this);
    }
}

} // namespace halyard::engine
