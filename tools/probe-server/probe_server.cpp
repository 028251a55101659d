#include "probe_server.h"

#include "probe_request.h"

#include <QSslSocket>
#include <QTimer>
#include <QWebSocket>

#include <sys/socket.h>

#include <algorithm>
#include <cstdio>

namespace halyard {

namespace {

void logLine(const QString &line)
{
    std::fprintf(stderr, "%s\n", qPrintable(line));
    std::fflush(stderr);
}

QString peerOf(const QAbstractSocket *socket)
{
    return socket->peerAddress().toString();
}

// The key a client's connections are counted under: its address, or its
// /64 for IPv6, since one host is usually handed a whole /64.
QHostAddress clientKey(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    if (isV4)
        return QHostAddress(v4);
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return address;
    Q_IPV6ADDR bytes = address.toIPv6Address();
    for (int i = 8; i < 16; ++i)
        bytes[i] = 0;
    return QHostAddress(bytes);
}

QHostAddress peerOfDescriptor(qintptr descriptor)
{
    sockaddr_storage storage{};
    socklen_t size = sizeof storage;
    if (::getpeername(int(descriptor), reinterpret_cast<sockaddr *>(&storage), &size) != 0)
        return {};
    return QHostAddress(reinterpret_cast<const sockaddr *>(&storage));
}

void stopHeadDeadline(QSslSocket *socket)
{
    if (auto *deadline = socket->findChild<QTimer *>(QStringLiteral("headDeadline"), Qt::FindDirectChildrenOnly))
        deadline->stop();
}

} // namespace

RefusalLog::RefusalLog()
{
    m_clock.start();
    m_summary.setSingleShot(true);
    QObject::connect(&m_summary, &QTimer::timeout, [this] {
        logLine(QStringLiteral("%1 more refusals not logged").arg(m_dropped));
        m_dropped = 0;
    });
}

void RefusalLog::add(const QString &line)
{
    const qint64 now = m_clock.elapsed();
    m_tokens = std::min(kBurst, m_tokens + double(now - m_last) * kPerSecond / 1000.0);
    m_last = now;
    if (m_tokens >= 1) {
        m_tokens -= 1;
        logLine(line);
        return;
    }
    ++m_dropped;
    if (!m_summary.isActive())
        m_summary.start(1000);
}

void CountingSslServer::incomingConnection(qintptr descriptor)
{
    const QHostAddress client = clientKey(peerOfDescriptor(descriptor));
    const auto refuse = [&](const QString &why) {
        QTcpSocket refused;
        refused.setSocketDescriptor(descriptor);
        log->add(QStringLiteral("refused %1: %2").arg(peerOf(&refused), why));
        refused.abort();
    };
    if (open >= maxConnections) {
        refuse(QStringLiteral("connection limit %1 reached").arg(maxConnections));
        return;
    }
    if (m_perClient.value(client) >= maxPerClient) {
        refuse(QStringLiteral("%1 connections open from this client").arg(maxPerClient));
        return;
    }
    QSslServer::incomingConnection(descriptor);
    // The socket QSslServer just made for this descriptor is our child; the
    // count goes down when it is destroyed, however the connection ended.
    for (auto *socket : findChildren<QSslSocket *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (socket->socketDescriptor() == descriptor && !socket->property("halyardCounted").toBool()) {
            socket->setProperty("halyardCounted", true);
            ++open;
            ++m_perClient[client];
            // Not `this` as the receiver: QSslServer drops every connection
            // from the socket to itself once the handshake is done.
            connect(socket, &QObject::destroyed, &m_tracker, [this, client] {
                --open;
                if (--m_perClient[client] <= 0)
                    m_perClient.remove(client);
            });
            break;
        }
    }
}

ProbeServer::ProbeServer(ProbeServerConfig config, QObject *parent)
    : QObject(parent), m_config(std::move(config)),
      m_websockets(QStringLiteral("halyard-probe"), QWebSocketServer::NonSecureMode)
{
    m_server.setSslConfiguration(m_config.tls);
    // QSslServer's limit runs from the accept and is not restarted by the
    // client's bytes: a silent client goes at the idle limit, a slow one at
    // the head deadline.
    m_server.setHandshakeTimeout(std::min(m_config.idleMs, m_config.headMs));
    m_server.maxConnections = m_config.maxConnections;
    // QSslServer counts connections still in their handshake as pending and
    // stops accepting at all at 30 of them (QTcpServer's default): thirty
    // silent sockets from one host would shut everyone else out before our
    // own limits are even asked. Ours decide; one more lets the ceiling's
    // refusals through instead of leaving them queued in the kernel.
    m_server.setMaxPendingConnections(m_config.maxConnections + 1);
    m_server.maxPerClient = m_config.maxPerClient;
    m_server.log = &m_log;
    connect(&m_server, &QSslServer::pendingConnectionAvailable, this, &ProbeServer::accept);
    connect(&m_server, &QSslServer::errorOccurred, this, [this](QSslSocket *socket, QAbstractSocket::SocketError) {
        m_log.add(QStringLiteral("refused %1: %2").arg(peerOf(socket), socket->errorString()));
    });
    connect(&m_websockets, &QWebSocketServer::newConnection, this, [this] {
        while (auto *socket = m_websockets.nextPendingConnection())
            greet(socket);
    });
}

bool ProbeServer::listen()
{
    return m_server.listen(m_config.address, m_config.port);
}

void ProbeServer::accept()
{
    while (auto *next = m_server.nextPendingConnection()) {
        auto *socket = qobject_cast<QSslSocket *>(next);
        if (!socket) {
            next->deleteLater();
            continue;
        }
        socket->setReadBufferSize(m_config.maxRequestBytes + 1);
        auto *idle = new QTimer(socket);
        idle->setSingleShot(true);
        connect(idle, &QTimer::timeout, socket, [this, socket] {
            m_log.add(QStringLiteral("refused %1: idle").arg(peerOf(socket)));
            socket->abort();
            socket->deleteLater();
        });
        idle->start(m_config.idleMs);
        // Unlike the idle timer, never restarted: stopped once the head is
        // answered or handed to the WebSocket.
        auto *deadline = new QTimer(socket);
        deadline->setObjectName(QStringLiteral("headDeadline"));
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, socket, [this, socket] {
            m_log.add(QStringLiteral("refused %1: request head not complete within %2 ms")
                          .arg(peerOf(socket))
                          .arg(m_config.headMs));
            socket->abort();
            socket->deleteLater();
        });
        deadline->start(m_config.headMs);
        connect(socket, &QSslSocket::readyRead, socket, [this, socket, idle] {
            idle->start(m_config.idleMs);
            readRequest(socket);
        });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        readRequest(socket);
    }
}

void ProbeServer::readRequest(QSslSocket *socket)
{
    // Peeked, not read: a WebSocket upgrade hands the untouched bytes on.
    const QByteArray buffered = socket->peek(m_config.maxRequestBytes + 1);
    const ProbeVerdict verdict = judgeRequest(buffered, m_config.countryHeader, m_config.maxRequestBytes);
    if (verdict.consume > 0)
        socket->read(verdict.consume);
    switch (verdict.action) {
    case ProbeVerdict::Action::wait: return;
    case ProbeVerdict::Action::refuse: refuse(socket, verdict.status, verdict.reason, verdict.why); return;
    case ProbeVerdict::Action::upgrade: upgrade(socket); return;
    case ProbeVerdict::Action::respond:
        respond(socket, verdict.status, verdict.reason, verdict.type, verdict.body);
        return;
    }
}

void ProbeServer::respond(QSslSocket *socket, int status, const QByteArray &reason, const QByteArray &type,
                          const QByteArray &body)
{
    QByteArray response = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason + "\r\n";
    if (!type.isEmpty())
        response += "Content-Type: " + type + "\r\n";
    if (status != 204)
        response += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    response += "Cache-Control: no-store\r\nConnection: close\r\n\r\n" + body;
    disconnect(socket, &QSslSocket::readyRead, nullptr, nullptr);
    stopHeadDeadline(socket);
    socket->write(response);
    socket->disconnectFromHost();
}

void ProbeServer::refuse(QSslSocket *socket, int status, const QByteArray &reason, const QString &why)
{
    m_log.add(QStringLiteral("refused %1: %2").arg(peerOf(socket), why));
    respond(socket, status, reason);
}

void ProbeServer::upgrade(QSslSocket *socket)
{
    disconnect(socket, &QSslSocket::readyRead, nullptr, nullptr);
    stopHeadDeadline(socket);
    // The WebSocket takes the connection over; the count is released when
    // the socket goes, as for every other request.
    m_websockets.handleConnection(socket);
}

void ProbeServer::greet(QWebSocket *socket)
{
    connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    socket->sendTextMessage(QStringLiteral("hello"));
    // Nothing more is said; the client closes, or the idle limit does.
    QTimer::singleShot(m_config.idleMs, socket, [socket] { socket->close(); });
}

} // namespace halyard
