#include "probe_server.h"

#include <QRegularExpression>
#include <QSslSocket>
#include <QTimer>
#include <QWebSocket>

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

// The head of a request: the request line and the header lines. Names are
// lower-cased; repeated headers keep the first value.
struct RequestHead {
    QByteArray method;
    QByteArray path;
    QHash<QByteArray, QByteArray> headers;
};

std::optional<RequestHead> parseHead(const QByteArray &head)
{
    const QList<QByteArray> lines = head.split('\n');
    if (lines.isEmpty())
        return std::nullopt;
    const QList<QByteArray> first = lines.first().trimmed().split(' ');
    if (first.size() != 3 || !first[2].startsWith("HTTP/1."))
        return std::nullopt;
    RequestHead request{first[0], first[1], {}};
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty())
            continue;
        const int colon = line.indexOf(':');
        if (colon <= 0)
            return std::nullopt;
        const QByteArray name = line.left(colon).trimmed().toLower();
        if (!request.headers.contains(name))
            request.headers.insert(name, line.mid(colon + 1).trimmed());
    }
    const int query = request.path.indexOf('?');
    if (query >= 0)
        request.path.truncate(query);
    return request;
}

} // namespace

void CountingSslServer::incomingConnection(qintptr descriptor)
{
    if (open >= maxConnections) {
        QTcpSocket refused;
        refused.setSocketDescriptor(descriptor);
        logLine(QStringLiteral("refused %1: connection limit %2 reached").arg(peerOf(&refused)).arg(maxConnections));
        refused.abort();
        return;
    }
    QSslServer::incomingConnection(descriptor);
    // The socket QSslServer just made for this descriptor is our child; the
    // count goes down when it is destroyed, however the connection ended.
    for (auto *socket : findChildren<QSslSocket *>(QString(), Qt::FindDirectChildrenOnly)) {
        if (socket->socketDescriptor() == descriptor && !socket->property("halyardCounted").toBool()) {
            socket->setProperty("halyardCounted", true);
            ++open;
            // Not `this` as the receiver: QSslServer drops every connection
            // from the socket to itself once the handshake is done.
            connect(socket, &QObject::destroyed, &m_tracker, [this] { --open; });
            break;
        }
    }
}

ProbeServer::ProbeServer(ProbeServerConfig config, QObject *parent)
    : QObject(parent), m_config(std::move(config)),
      m_websockets(QStringLiteral("halyard-probe"), QWebSocketServer::NonSecureMode)
{
    m_server.setSslConfiguration(m_config.tls);
    // A client that never finishes its TLS handshake is dropped like an idle one.
    m_server.setHandshakeTimeout(m_config.idleMs);
    m_server.maxConnections = m_config.maxConnections;
    connect(&m_server, &QSslServer::pendingConnectionAvailable, this, &ProbeServer::accept);
    connect(&m_server, &QSslServer::errorOccurred, this, [](QSslSocket *socket, QAbstractSocket::SocketError) {
        logLine(QStringLiteral("refused %1: %2").arg(peerOf(socket), socket->errorString()));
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
        connect(idle, &QTimer::timeout, socket, [socket] {
            logLine(QStringLiteral("refused %1: idle").arg(peerOf(socket)));
            socket->abort();
            socket->deleteLater();
        });
        idle->start(m_config.idleMs);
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
    const int end = buffered.indexOf("\r\n\r\n");
    if (end < 0) {
        if (buffered.size() > m_config.maxRequestBytes)
            refuse(socket, 431, "Request Header Fields Too Large",
                   QStringLiteral("request head over %1 bytes").arg(m_config.maxRequestBytes));
        return;
    }
    if (end + 4 > m_config.maxRequestBytes) {
        refuse(socket, 431, "Request Header Fields Too Large",
               QStringLiteral("request head over %1 bytes").arg(m_config.maxRequestBytes));
        return;
    }
    const auto request = parseHead(buffered.left(end));
    if (!request) {
        refuse(socket, 400, "Bad Request", QStringLiteral("malformed request"));
        return;
    }
    if (request->method != "GET") {
        refuse(socket, 405, "Method Not Allowed",
               QStringLiteral("method %1").arg(QString::fromLatin1(request->method.left(16))));
        return;
    }
    if (request->path == "/probe/ws") {
        if (request->headers.value("upgrade").toLower() != "websocket") {
            refuse(socket, 426, "Upgrade Required", QStringLiteral("/probe/ws without an upgrade"));
            return;
        }
        upgrade(socket);
        return;
    }
    socket->read(end + 4);
    if (request->path == "/probe/generate_204") {
        respond(socket, 204, "No Content");
    } else if (request->path == "/probe/reachability") {
        respond(socket, 200, "OK", "text/plain", "ok\n");
    } else if (request->path == "/probe/where") {
        static const QRegularExpression code(QStringLiteral("^[A-Z]{2}$"));
        const QString country =
            m_config.countryHeader.isEmpty()
                ? QString()
                : QString::fromLatin1(request->headers.value(m_config.countryHeader.toLower())).trimmed().toUpper();
        // "XX" and "T1" are what proxies say when they do not know.
        const bool known = code.match(country).hasMatch() && country != QStringLiteral("XX");
        respond(socket, 200, "OK", "application/json",
                known ? QStringLiteral("{\"country\":\"%1\"}").arg(country).toLatin1() : QByteArray("{}"));
    } else {
        refuse(socket, 404, "Not Found",
               QStringLiteral("no such path %1").arg(QString::fromLatin1(request->path.left(64))));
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
    socket->write(response);
    socket->disconnectFromHost();
}

void ProbeServer::refuse(QSslSocket *socket, int status, const QByteArray &reason, const QString &why)
{
    logLine(QStringLiteral("refused %1: %2").arg(peerOf(socket), why));
    respond(socket, status, reason);
}

void ProbeServer::upgrade(QSslSocket *socket)
{
    disconnect(socket, &QSslSocket::readyRead, nullptr, nullptr);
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
