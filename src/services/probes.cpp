#include "services/probes.h"

#include "models/error_text.h"
#include "platform/elapsed.h"
#include "platform/short_text.h"
#include "platform/signal_wait.h"
#include "services/dns_errors.h"
#include "services/http1_get.h"
#include "services/reply_handle.h"
#include "services/system_resolver.h"
#include "services/tls_connection.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QSslSocket>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QWebSocket>

#include <algorithm>

namespace halyard {

const QString Probes::userAgent = QStringLiteral("Halyard/1.0");

namespace {

constexpr quint32 kStunMagicCookie = 0x2112A442;
constexpr int kQuicDatagramSize = 1200;
// Our acceptance rules look at the first 20 bytes at most; reading more of a
// datagram than this only costs memory.
constexpr qint64 kDatagramReadCap = 2048;
// Bounds what the HTTP stack buffers for us between two reads.
constexpr qint64 kHttpReadBuffer = 16 * 1024;
// An orderly WebSocket close waits this long for the peer, then aborts.
constexpr std::chrono::milliseconds kCloseLimit{1000};
constexpr auto kNoLimit = std::chrono::milliseconds::max();

QString failureText(const std::exception &failure)
{
    return shortErrorText(errorText(failure));
}

// Errors below 100 are the transport's own (refused, reset, TLS, timeout);
// from 100 on Qt reports what the HTTP status already says.
bool transportFailed(const QNetworkReply *reply)
{
    const auto error = reply->error();
    return error != QNetworkReply::NoError && int(error) < 100;
}

std::optional<int> statusOf(const QNetworkReply *reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return std::nullopt;
    return status.toInt();
}

enum class HeaderWait { headers, timeout, failed };

// Waits for the connection and the request (one limit), then for the
// response headers (another). A redirect that the stack follows by itself is
// not an answer yet.
QCoro::Task<HeaderWait> waitForHeaders(QNetworkReply *reply, std::chrono::milliseconds limit, bool followRedirects)
{
    bool sent = false;
    QObject context;
    QObject::connect(reply, &QNetworkReply::requestSent, &context, [&sent] { sent = true; });

    auto answered = [&] {
        if (reply->isFinished())
            return true;
        const auto status = statusOf(reply);
        if (!status)
            return false;
        const bool followed = followRedirects && *status >= 300 && *status < 400 && reply->hasRawHeader("location");
        return !followed;
    };

    for (int phase = 0; phase < 2; ++phase) {
        const QDeadlineTimer deadline(limit);
        while (!answered() && (phase == 1 || !sent)) {
            SignalWait wait(stepLimit(kNoLimit, deadline));
            wait.on(reply, &QNetworkReply::requestSent)
                .on(reply, &QNetworkReply::metaDataChanged)
                .on(reply, &QNetworkReply::redirected)
                .on(reply, &QNetworkReply::readyRead)
                .on(reply, &QNetworkReply::finished);
            if (!co_await wait.fired())
                co_return HeaderWait::timeout;
        }
        if (answered())
            break;
    }
    if (statusOf(reply))
        co_return HeaderWait::headers;
    co_return HeaderWait::failed;
}

QString replyFailure(const QNetworkReply *reply)
{
    const QString text = reply->errorString();
    return shortErrorText(text.isEmpty() ? QStringLiteral("request failed") : text);
}

} // namespace

Probes::Probes(ProbeOptions options) : m_options(std::move(options)), m_http(std::make_unique<QNetworkAccessManager>())
{}

Probes::~Probes() = default;

QByteArray Probes::randomBytes(int count)
{
    QByteArray bytes(count, '\0');
    for (int i = 0; i < count; ++i)
        bytes[i] = char(QRandomGenerator::system()->bounded(256));
    return bytes;
}

QByteArray Probes::stunRequest(const QByteArray &transactionId)
{
    QByteArray request;
    request.reserve(20);
    request.append(char(0x00)).append(char(0x01)); // Binding Request
    request.append(char(0x00)).append(char(0x00)); // no attributes
    for (int shift = 24; shift >= 0; shift -= 8)
        request.append(char((kStunMagicCookie >> shift) & 0xFF));
    request.append(transactionId.left(12));
    return request;
}

bool Probes::acceptsStunReply(const QByteArray &datagram, const QByteArray &transactionId)
{
    if (datagram.size() < 20)
        return false;
    const int type = (quint8(datagram[0]) << 8) | quint8(datagram[1]);
    return type == 0x0101 && datagram.mid(8, 12) == transactionId;
}

QByteArray Probes::quicProbe(const QByteArray &destinationId, const QByteArray &sourceId)
{
    QByteArray datagram(kQuicDatagramSize, '\0');
    datagram[0] = char(0xC0); // long header, fixed bit, packet type 0
    for (int i = 1; i <= 4; ++i)
        datagram[i] = char(0x0A); // 0x0A0A0A0A: reserved, so no server speaks it
    datagram[5] = char(8);
    datagram.replace(6, 8, destinationId.left(8));
    datagram[14] = char(8);
    datagram.replace(15, 8, sourceId.left(8));
    // Byte 23 (token length) and the padding up to 1200 bytes stay zero.
    return datagram;
}

bool Probes::acceptsQuicReply(const QByteArray &datagram)
{
    return datagram.size() >= 5 && (quint8(datagram[0]) & 0x80) != 0;
}

std::unique_ptr<QUdpSocket> Probes::bindFor(const QHostAddress &address)
{
    auto socket = std::make_unique<QUdpSocket>();
    const bool v6 = address.protocol() == QAbstractSocket::IPv6Protocol;
    if (!socket->bind(v6 ? QHostAddress(QHostAddress::AnyIPv6) : QHostAddress(QHostAddress::AnyIPv4), 0))
        throw DnsTransportError(socket->errorString());
    return socket;
}

QCoro::Task<ProbeOutcome> Probes::udpExchange(QString host, quint16 port, QByteArray payload, QByteArray key,
                                              Accept accept)
{
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<QUdpSocket> socket;
    std::optional<ProbeOutcome> outcome;
    try {
        HostInfoResolver resolver;
        const QStringList addresses = co_await resolver.lookup(host, m_options.limits.lookup);
        if (addresses.isEmpty()) {
            outcome = ProbeOutcome{QStringLiteral("dns"), 0, false};
        } else {
            const QHostAddress target(addresses.first());
            socket = bindFor(target);
            if (socket->writeDatagram(payload, target, port) != payload.size())
                throw DnsTransportError(socket->errorString());

            // The sender is not compared: the reply's content is the proof.
            const QDeadlineTimer deadline(m_options.limits.reply);
            bool accepted = false;
            while (!accepted && !deadline.hasExpired()) {
                // A flood is drained only until the deadline, never beyond.
                while (!accepted && socket->hasPendingDatagrams() && !deadline.hasExpired())
                    accepted = accept(socket->receiveDatagram(kDatagramReadCap).data(), key);
                if (accepted || deadline.hasExpired())
                    break;
                SignalWait wait(stepLimit(kNoLimit, deadline));
                wait.on(socket.get(), &QUdpSocket::readyRead);
                if (!co_await wait.fired())
                    break;
            }
            const qint64 ms = elapsedMs(clock);
            outcome = accepted ? ProbeOutcome{std::nullopt, ms, true}
                               : ProbeOutcome{QStringLiteral("no response"), ms, false};
        }
    } catch (const std::exception &failure) {
        outcome = ProbeOutcome{failureText(failure), 0, false};
    }
    if (socket)
        socket->close();
    co_return *outcome;
}

namespace {
bool stunAccept(const QByteArray &datagram, const QByteArray &transactionId)
{
    return Probes::acceptsStunReply(datagram, transactionId);
}
bool quicAccept(const QByteArray &datagram, const QByteArray &)
{
    return Probes::acceptsQuicReply(datagram);
}
} // namespace

QCoro::Task<ProbeOutcome> Probes::stunBinding()
{
    const QByteArray transactionId = randomBytes(12);
    co_return co_await udpExchange(m_options.stunHost, m_options.stunPort, stunRequest(transactionId), transactionId,
                                   &stunAccept);
}

QCoro::Task<ProbeOutcome> Probes::quicVersionProbe()
{
    const QByteArray destinationId = randomBytes(8);
    const QByteArray sourceId = randomBytes(8);
    co_return co_await udpExchange(m_options.quicHost, m_options.quicPort, quicProbe(destinationId, sourceId), {},
                                   &quicAccept);
}

QCoro::Task<TlsOutcome> Probes::tlsHandshake(QString host, quint16 port)
{
    QElapsedTimer clock;
    clock.start();
    QSslSocket socket;
    TlsOutcome outcome;
    try {
        co_await connectTls(&socket, host, port, tlsConfiguration({}), QDeadlineTimer(m_options.limits.tlsConnect),
                            m_options.extraCaCertificates);
        outcome.latencyMs = elapsedMs(clock);
    } catch (const std::exception &failure) {
        outcome.error = failureText(failure);
    }
    co_await closeSocket(&socket);
    co_return outcome;
}

QCoro::Task<ProbeOutcome> Probes::websocket(QString url)
{
    QElapsedTimer clock;
    clock.start();
    QWebSocket socket;
    socket.setSslConfiguration(tlsConfiguration({}));
    const QString host = QUrl(url).host();
    const auto errorSignal = QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error);

    // Watched from before the open: the server's first frame may arrive in
    // the same read as the handshake answer, before we wait for it.
    std::optional<qint64> firstMessageMs;
    QString failure;
    QObject context;
    auto arrived = [&] {
        if (!firstMessageMs)
            firstMessageMs = elapsedMs(clock);
    };
    QObject::connect(&socket, &QWebSocket::textMessageReceived, &context, arrived);
    QObject::connect(&socket, &QWebSocket::binaryMessageReceived, &context, arrived);
    QObject::connect(&socket, &QWebSocket::sslErrors, &context, [&](const QList<QSslError> &errors) {
        if (m_options.extraCaCertificates.settles(errors, socket.sslConfiguration().peerCertificateChain(), host))
            socket.ignoreSslErrors(errors);
    });
    QObject::connect(&socket, errorSignal, &context, [&] {
        if (!failure.isEmpty())
            return;
        failure = socket.errorString();
        // A server that answers the upgrade with a plain HTTP response exists
        // but does not speak WebSocket; the runner tells that apart from a
        // broken path by these words (and by a 4xx/5xx code in the text).
        static const QString handshake = QStringLiteral("QWebSocketPrivate::processHandshake: ");
        if (failure.startsWith(handshake))
            failure = QStringLiteral("not upgraded: ") + failure.mid(handshake.size());
    });

    ProbeOutcome outcome;
    bool timedOut = false;
    {
        SignalWait wait(m_options.limits.wsConnect);
        wait.on(&socket, &QWebSocket::connected).on(&socket, errorSignal).on(&socket, &QWebSocket::disconnected);
        socket.open(QUrl(url));
        timedOut = !co_await wait.fired();
    }
    if (!timedOut && socket.state() == QAbstractSocket::ConnectedState && !firstMessageMs) {
        SignalWait wait(m_options.limits.wsFirstMessage);
        wait.on(&socket, &QWebSocket::textMessageReceived)
            .on(&socket, &QWebSocket::binaryMessageReceived)
            .on(&socket, &QWebSocket::disconnected)
            .on(&socket, errorSignal);
        timedOut = !co_await wait.fired();
    }

    if (firstMessageMs) {
        outcome = ProbeOutcome{std::nullopt, *firstMessageMs, true};
    } else if (timedOut) {
        outcome.error = timeoutText();
    } else if (!failure.isEmpty()) {
        outcome.error = shortErrorText(failure);
    } else {
        outcome.error = QStringLiteral("connection closed before a first message");
    }

    if (socket.state() != QAbstractSocket::UnconnectedState) {
        SignalWait wait(kCloseLimit);
        wait.on(&socket, &QWebSocket::disconnected);
        socket.close();
        if (socket.state() != QAbstractSocket::UnconnectedState)
            co_await wait.fired();
        if (socket.state() != QAbstractSocket::UnconnectedState)
            socket.abort();
    }
    co_return outcome;
}

QCoro::Task<HttpOutcome> Probes::httpsGet(QString uri, bool followRedirects, bool http2)
{
    co_return co_await get(std::move(uri), followRedirects, http2, false);
}

QCoro::Task<HttpOutcome> Probes::httpGetBody(QString uri)
{
    co_return co_await get(std::move(uri), false, false, true);
}

QCoro::Task<HttpOutcome> Probes::get(QString uri, bool followRedirects, bool http2, bool keepBody)
{
    if (http2)
        co_return co_await getOfferingHttp2(std::move(uri), followRedirects);
    QElapsedTimer clock;
    clock.start();
    Http1GetRequest request;
    request.url = QUrl(uri);
    request.followRedirects = followRedirects;
    request.keepBody = keepBody ? bodyCap : 0;
    request.limit = m_options.limits.httpsGet;
    request.tls = tlsConfiguration({});
    request.anchors = m_options.extraCaCertificates;
    request.userAgent = userAgent.toLatin1();
    try {
        const Http1GetResponse response = co_await http1Get(std::move(request));
        co_return HttpOutcome{std::nullopt, elapsedMs(clock), response.status, response.body};
    } catch (const DnsTimeout &) {
        co_return HttpOutcome{timeoutText(), 0, std::nullopt, {}};
    } catch (const std::exception &failure) {
        co_return HttpOutcome{failureText(failure), 0, std::nullopt, {}};
    }
}

// Qt's client is the one here that speaks HTTP/2; it reads an HTTP/1.1 head
// without a bound of its own, which is why every other request goes through
// http1Get.
QCoro::Task<HttpOutcome> Probes::getOfferingHttp2(QString uri, bool followRedirects)
{
    QElapsedTimer clock;
    clock.start();
    const auto limit = m_options.limits.httpsGet;
    QNetworkRequest request{QUrl(uri)};
    request.setHeader(QNetworkRequest::UserAgentHeader, userAgent);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, followRedirects
                                                                       ? QNetworkRequest::NoLessSafeRedirectPolicy
                                                                       : QNetworkRequest::ManualRedirectPolicy);
    // The connection goes with the request: nothing stays open after a probe.
    request.setAttribute(QNetworkRequest::ConnectionCacheExpiryTimeoutSecondsAttribute, 0);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, true);
    // The manager takes trust only as a list, which switches off the
    // on-demand lookup of the system store: with anchors, the whole store
    // (read once per process) goes with them.
    QSslConfiguration tls = tlsConfiguration({});
    if (!m_options.extraCaCertificates.isEmpty())
        tls.setCaCertificates(m_options.extraCaCertificates.withSystemStore());
    request.setSslConfiguration(tls);
    ReplyHandle reply(m_http->get(request));
    reply->setReadBufferSize(kHttpReadBuffer);

    const HeaderWait headers = co_await waitForHeaders(reply.get(), limit, followRedirects);
    if (headers == HeaderWait::timeout)
        co_return HttpOutcome{timeoutText(), 0, std::nullopt, {}};
    if (headers == HeaderWait::failed)
        co_return HttpOutcome{replyFailure(reply.get()), 0, std::nullopt, {}};

    // The body is read and dropped as it comes.
    // Each piece has the same limit as the headers, and the whole body that
    // limit too: a peer that stops sending, or sends a byte just in time
    // again and again, must not hold us forever.
    const QDeadlineTimer bodyDeadline(limit, Qt::PreciseTimer);
    while (true) {
        reply->skip(reply->bytesAvailable());
        if (reply->isFinished())
            break;
        if (bodyDeadline.hasExpired())
            co_return HttpOutcome{timeoutText(), 0, std::nullopt, {}};
        SignalWait wait(stepLimit(limit, bodyDeadline));
        wait.on(reply.get(), &QNetworkReply::readyRead).on(reply.get(), &QNetworkReply::finished);
        if (!co_await wait.fired())
            co_return HttpOutcome{timeoutText(), 0, std::nullopt, {}};
    }
    if (transportFailed(reply.get()))
        co_return HttpOutcome{replyFailure(reply.get()), 0, std::nullopt, {}};
    co_return HttpOutcome{std::nullopt, elapsedMs(clock), statusOf(reply.get()), {}};
}

QCoro::Task<std::optional<QString>> Probes::httpsBody(QString uri)
{
    Http1GetRequest request;
    request.url = QUrl(uri);
    request.stopPast = bodyCap;
    request.limit = m_options.limits.httpsBody;
    request.tls = tlsConfiguration({});
    request.anchors = m_options.extraCaCertificates;
    request.userAgent = userAgent.toLatin1();
    Http1GetResponse response;
    try {
        response = co_await http1Get(std::move(request));
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
    if (response.status >= 400)
        co_return std::nullopt;
    // Byte for byte: the callers look for ASCII markers, and a body that is
    // not UTF-8 must not turn into replacement characters.
    co_return QString::fromLatin1(response.body);
}

QCoro::Task<std::optional<qint64>> Probes::tcpConnectMs(QString host)
{
    QElapsedTimer clock;
    clock.start();
    QTcpSocket socket;
    std::optional<qint64> result;
    {
        SignalWait wait(m_options.limits.tcpConnect);
        wait.on(&socket, &QTcpSocket::connected)
            .on(&socket, &QTcpSocket::errorOccurred)
            .on(&socket, &QTcpSocket::disconnected);
        socket.connectToHost(host, m_options.tcpPort);
        if (socket.state() != QAbstractSocket::ConnectedState)
            co_await wait.fired();
        if (socket.state() == QAbstractSocket::ConnectedState)
            result = elapsedMs(clock);
    }
    socket.abort();
    co_return result;
}

bool Probes::hasUsableAddress(const QList<QHostAddress> &addresses, QAbstractSocket::NetworkLayerProtocol family)
{
    return std::any_of(addresses.cbegin(), addresses.cend(), [family](const QHostAddress &address) {
        return address.protocol() == family && !address.isLoopback() && !address.isLinkLocal();
    });
}

bool Probes::hasAddress(QAbstractSocket::NetworkLayerProtocol family)
{
    // An empty list is also what a failure to list the interfaces gives.
    return hasUsableAddress(QNetworkInterface::allAddresses(), family);
}

} // namespace halyard
