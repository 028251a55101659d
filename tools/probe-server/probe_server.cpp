#include "probe_server.h"

#include <QRegularExpression>
#include <QSslSocket>
#include <QTimer>
#include <QWebSocket>

#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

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

// Client bytes as they may appear in a log line: bounded, and with control
// bytes, bytes past ASCII and the backslash written as \xNN, so a request
// can neither forge a line nor drive the terminal of whoever reads the log.
QString printable(const QByteArray &bytes, qsizetype max)
{
    QString out;
    for (qsizetype i = 0; i < bytes.size() && i < max; ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x20 || c >= 0x7f || c == '\\')
            out += QStringLiteral("\\x%1").arg(unsigned(c), 2, 16, QLatin1Char('0'));
        else
            out += QLatin1Char(char(c));
    }
    if (bytes.size() > max)
        out += QStringLiteral("...");
    return out;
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

bool isTokenChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

// The head of a request: the request line and the header lines. Names are
// lower-cased; repeated headers keep the first value, except the trusted
// one, which must not repeat at all.
struct RequestHead {
    QByteArray method;
    QByteArray path;
    QHash<QByteArray, QByteArray> headers;
};

// Empty `why` on success. Header names are held to the grammar strictly: a
// proxy in front may read "X-Country :" or a folded line differently from
// us, and then the header it vouches for is not the one we read.
RequestHead parseHead(const QByteArray &head, const QByteArray &trustedHeader, QString *why)
{
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    if (first.size() != 3 || !first[2].startsWith("HTTP/1.")) {
        *why = QStringLiteral("malformed request");
        return {};
    }
    RequestHead request{first[0], first[1], {}};
    const QByteArray trusted = trustedHeader.toLower();
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        const QByteArray name = colon > 0 ? line.left(colon) : QByteArray();
        if (name.isEmpty() || !std::all_of(name.begin(), name.end(), isTokenChar)) {
            *why = QStringLiteral("malformed header line %1").arg(printable(line, 64));
            return {};
        }
        const QByteArray lower = name.toLower();
        if (request.headers.contains(lower)) {
            if (!trusted.isEmpty() && lower == trusted) {
                *why = QStringLiteral("header %1 repeated").arg(printable(name, 64));
                return {};
            }
            continue;
        }
        request.headers.insert(lower, line.mid(colon + 1).trimmed());
    }
    const qsizetype query = request.path.indexOf('?');
    if (query >= 0)
        request.path.truncate(query);
    return request;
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
    QString malformed;
    const auto request = parseHead(buffered.left(end), m_config.countryHeader, &malformed);
    if (!malformed.isEmpty()) {
        refuse(socket, 400, "Bad Request", malformed);
        return;
    }
    if (request.method != "GET") {
        refuse(socket, 405, "Method Not Allowed", QStringLiteral("method %1").arg(printable(request.method, 16)));
        return;
    }
    if (request.path == "/probe/ws") {
        if (request.headers.value("upgrade").toLower() != "websocket") {
            refuse(socket, 426, "Upgrade Required", QStringLiteral("/probe/ws without an upgrade"));
            return;
        }
        upgrade(socket);
        return;
    }
    socket->read(end + 4);
    if (request.path == "/probe/generate_204") {
        respond(socket, 204, "No Content");
    } else if (request.path == "/probe/reachability") {
        respond(socket, 200, "OK", "text/plain", "ok\n");
    } else if (request.path == "/probe/where") {
        static const QRegularExpression code(QStringLiteral("^[A-Z]{2}$"));
        const QString country =
            m_config.countryHeader.isEmpty()
                ? QString()
                : QString::fromLatin1(request.headers.value(m_config.countryHeader.toLower())).trimmed().toUpper();
        // "XX" and "T1" are what proxies say when they do not know.
        const bool known = code.match(country).hasMatch() && country != QStringLiteral("XX");
        respond(socket, 200, "OK", "application/json",
                known ? QStringLiteral("{\"country\":\"%1\"}").arg(country).toLatin1() : QByteArray("{}"));
    } else {
        refuse(socket, 404, "Not Found", QStringLiteral("no such path %1").arg(printable(request.path, 64)));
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
