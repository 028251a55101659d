#include "services/doh_client.h"

#include "platform/signal_wait.h"
#include "services/dns_errors.h"
#include "services/http1_get.h"
#include "services/http1_response.h"
#include "services/https_url.h"
#include "services/tls_connection.h"

#include <QSslSocket>

#include <nghttp2/nghttp2.h>

#include <exception>

namespace halyard {

namespace {

// Frames we are willing to read for one exchange, headers and control frames
// included. Far above any honest DNS answer; a peer that keeps talking past
// it is not a resolver.
constexpr qsizetype kMaxBytesRead = 1 << 20;

struct SessionDeleter {
    void operator()(nghttp2_session *session) const { nghttp2_session_del(session); }
};
struct CallbacksDeleter {
    void operator()(nghttp2_session_callbacks *callbacks) const { nghttp2_session_callbacks_del(callbacks); }
};
struct OptionDeleter {
    void operator()(nghttp2_option *option) const { nghttp2_option_del(option); }
};

using SessionPtr = std::unique_ptr<nghttp2_session, SessionDeleter>;

// One HTTP/2 header field; both texts as ASCII bytes. The returned field
// points into `name` and `value`, which must outlive it.
nghttp2_nv header(const QByteArray &name, const QByteArray &value)
{
    nghttp2_nv field;
    field.name = reinterpret_cast<uint8_t *>(const_cast<char *>(name.constData()));
    field.namelen = size_t(name.size());
    field.value = reinterpret_cast<uint8_t *>(const_cast<char *>(value.constData()));
    field.valuelen = size_t(value.size());
    field.flags = NGHTTP2_NV_FLAG_NONE;
    return field;
}

// ":status" as a plain decimal number; anything else (signs, spaces, letters,
// an absurd length) is not a usable status and gives 0.
int parseStatus(const uint8_t *value, size_t length)
{
    if (length == 0 || length > 9)
        return 0;
    int status = 0;
    for (size_t i = 0; i < length; ++i) {
        if (value[i] < '0' || value[i] > '9')
            return 0;
        status = status * 10 + (value[i] - '0');
    }
    return status;
}

// Everything the nghttp2 callbacks touch for one exchange.
struct Exchange {
    QSslSocket *socket = nullptr;
    int32_t streamId = -1;
    QByteArray request;
    qsizetype requestOffset = 0;
    int status = 0;
    QByteArray body;
    bool ended = false;
    bool bodyTooLarge = false;
    bool writeFailed = false;
    QString streamFailure;
};

ssize_t sendCallback(nghttp2_session *, const uint8_t *data, size_t length, int, void *user)
{
    auto *exchange = static_cast<Exchange *>(user);
    const qint64 written = exchange->socket->write(reinterpret_cast<const char *>(data), qint64(length));
    if (written < 0) {
        exchange->writeFailed = true;
        return NGHTTP2_ERR_CALLBACK_FAILURE;
    }
    return ssize_t(written);
}

int headerCallback(nghttp2_session *, const nghttp2_frame *frame, const uint8_t *name, size_t nameLength,
                   const uint8_t *value, size_t valueLength, uint8_t, void *user)
{
    auto *exchange = static_cast<Exchange *>(user);
    if (frame->hd.type != NGHTTP2_HEADERS || frame->hd.stream_id != exchange->streamId) {
        return 0;
    }
    static constexpr char kStatus[] = ":status";
    if (nameLength == sizeof(kStatus) - 1 && memcmp(name, kStatus, nameLength) == 0) {
        exchange->status = parseStatus(value, valueLength); // a later one replaces
    }
    return 0;
}

int dataChunkCallback(nghttp2_session *, uint8_t, int32_t streamId, const uint8_t *data, size_t length, void *user)
{
    auto *exchange = static_cast<Exchange *>(user);
    if (streamId != exchange->streamId)
        return 0;
    if (exchange->body.size() + qsizetype(length) > DohClient::maxBodySize) {
        exchange->bodyTooLarge = true;
        return NGHTTP2_ERR_CALLBACK_FAILURE;
    }
    exchange->body.append(reinterpret_cast<const char *>(data), qsizetype(length));
    return 0;
}

int frameRecvCallback(nghttp2_session *, const nghttp2_frame *frame, void *user)
{
    auto *exchange = static_cast<Exchange *>(user);
    if (frame->hd.stream_id == exchange->streamId &&
        (frame->hd.type == NGHTTP2_DATA || frame->hd.type == NGHTTP2_HEADERS) &&
        (frame->hd.flags & NGHTTP2_FLAG_END_STREAM)) {
        exchange->ended = true;
    }
    return 0;
}

int streamCloseCallback(nghttp2_session *, int32_t streamId, uint32_t errorCode, void *user)
{
    auto *exchange = static_cast<Exchange *>(user);
    if (streamId == exchange->streamId && !exchange->ended) {
        exchange->streamFailure = QStringLiteral("HTTP/2 stream closed by peer: %1")
                                      .arg(QString::fromLatin1(nghttp2_http2_strerror(errorCode)));
    }
    return 0;
}

ssize_t readRequestBody(nghttp2_session *, int32_t, uint8_t *buffer, size_t length, uint32_t *flags,
                        nghttp2_data_source *, void *user)
{
    auto *exchange = static_cast<Exchange *>(user);
    const qsizetype left = exchange->request.size() - exchange->requestOffset;
    const qsizetype count = std::min(left, qsizetype(length));
    memcpy(buffer, exchange->request.constData() + exchange->requestOffset, size_t(count));
    exchange->requestOffset += count;
    if (exchange->requestOffset >= exchange->request.size())
        *flags |= NGHTTP2_DATA_FLAG_EOF;
    return ssize_t(count);
}

DnsTransportError protocolError(const char *what, int code)
{
    return DnsTransportError(
        QStringLiteral("HTTP/2 %1: %2").arg(QString::fromLatin1(what), QString::fromLatin1(nghttp2_strerror(code))));
}

void flush(nghttp2_session *session, Exchange &exchange)
{
    const int rv = nghttp2_session_send(session);
    if (rv != 0) {
        if (exchange.writeFailed)
            throw DnsTransportError(exchange.socket->errorString());
        throw protocolError("send failed", rv);
    }
}

} // namespace

DohClient::DohClient(QList<QSslCertificate> extraCas, std::chrono::milliseconds silenceLimit)
    : m_extraCas(std::move(extraCas)),
      m_http2Tls(tlsConfiguration(m_extraCas, {QByteArrayLiteral("h2"), QByteArrayLiteral("http/1.1")})),
      m_http1Tls(tlsConfiguration(m_extraCas, {})), m_silenceLimit(silenceLimit)
{}

DohClient::~DohClient() = default;

QCoro::Task<DohResponse> DohClient::post(QUrl url, QByteArray query, QDeadlineTimer deadline)
{
    if (!isHttpsUrl(url))
        throw DnsTransportError(notHttpsUrlText(url.toString()));
    const int port = url.port(443);

    auto socket = std::make_unique<QSslSocket>();
    co_await connectTls(socket.get(), url.host(), quint16(port), m_http2Tls, deadline);

    if (socket->sslConfiguration().nextNegotiatedProtocol() == QByteArrayLiteral("h2")) {
        co_return co_await postHttp2(socket.get(), url, query, deadline);
    }
    // No HTTP/2: this connection is of no further use; the shared client opens
    // its own.
    co_await closeSocket(socket.get());
    socket.reset();
    co_return co_await postHttp1(url, query, deadline);
}

QCoro::Task<DohResponse> DohClient::postHttp2(QSslSocket *socket, QUrl url, QByteArray query, QDeadlineTimer deadline)
{
    Exchange exchange;
    exchange.socket = socket;
    exchange.request = query;

    SessionPtr session;
    std::exception_ptr failure;
    try {
        nghttp2_session_callbacks *rawCallbacks = nullptr;
        if (int rv = nghttp2_session_callbacks_new(&rawCallbacks); rv != 0) {
            throw protocolError("setup failed", rv);
        }
        std::unique_ptr<nghttp2_session_callbacks, CallbacksDeleter> callbacks(rawCallbacks);
        nghttp2_session_callbacks_set_send_callback(callbacks.get(), sendCallback);
        nghttp2_session_callbacks_set_on_header_callback(callbacks.get(), headerCallback);
        nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks.get(), dataChunkCallback);
        nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks.get(), frameRecvCallback);
        nghttp2_session_callbacks_set_on_stream_close_callback(callbacks.get(), streamCloseCallback);

        nghttp2_option *rawOption = nullptr;
        if (int rv = nghttp2_option_new(&rawOption); rv != 0)
            throw protocolError("setup failed", rv);
        std::unique_ptr<nghttp2_option, OptionDeleter> option(rawOption);
        // We read ":status" ourselves: a missing or non-numeric one is status 0,
        // not a stream reset by the library.
        nghttp2_option_set_no_http_messaging(option.get(), 1);

        nghttp2_session *rawSession = nullptr;
        if (int rv = nghttp2_session_client_new2(&rawSession, callbacks.get(), &exchange, option.get()); rv != 0) {
            throw protocolError("setup failed", rv);
        }
        session.reset(rawSession);

        if (int rv = nghttp2_submit_settings(session.get(), NGHTTP2_FLAG_NONE, nullptr, 0); rv != 0) {
            throw protocolError("settings failed", rv);
        }

        const QByteArray path =
            url.path(QUrl::FullyEncoded).isEmpty() ? QByteArrayLiteral("/") : url.path(QUrl::FullyEncoded).toLatin1();
        const QByteArray authority = url.host(QUrl::FullyEncoded).toLatin1();
        const QByteArray length = QByteArray::number(query.size());
        const QByteArray names[] = {":method", ":scheme",      ":authority",    ":path",
                                    "accept",  "content-type", "content-length"};
        const QByteArray values[] = {
            "POST", "https", authority, path, "application/dns-message", "application/dns-message", length};
        nghttp2_nv fields[7];
        for (int i = 0; i < 7; ++i)
            fields[i] = header(names[i], values[i]);

        nghttp2_data_provider provider;
        provider.source.ptr = nullptr;
        provider.read_callback = readRequestBody;
        exchange.streamId = nghttp2_submit_request(session.get(), nullptr, fields, 7, &provider, nullptr);
        if (exchange.streamId < 0)
            throw protocolError("request failed", exchange.streamId);
        flush(session.get(), exchange);

        qsizetype bytesRead = 0;
        while (!exchange.ended) {
            if (!exchange.streamFailure.isEmpty())
                throw DnsTransportError(exchange.streamFailure);
            if (socket->bytesAvailable() == 0) {
                if (socket->state() != QAbstractSocket::ConnectedState) {
                    throw DnsTransportError(QStringLiteral("connection closed before the response ended"));
                }
                SignalWait wait(stepLimit(m_silenceLimit, deadline));
                wait.on(socket, &QIODevice::readyRead)
                    .on(socket, &QAbstractSocket::disconnected)
                    .on(socket, &QAbstractSocket::errorOccurred);
                if (!co_await wait.fired())
                    throw DnsTimeout();
                continue;
            }
            const QByteArray chunk = socket->read(64 * 1024);
            bytesRead += chunk.size();
            if (bytesRead > kMaxBytesRead) {
                throw DnsTransportError(QStringLiteral("HTTP/2 response too large"));
            }
            const auto consumed = nghttp2_session_mem_recv(
                session.get(), reinterpret_cast<const uint8_t *>(chunk.constData()), size_t(chunk.size()));
            if (consumed < 0) {
                if (exchange.bodyTooLarge) {
                    throw DnsTransportError(QStringLiteral("DoH response body over 65535 bytes"));
                }
                throw protocolError("protocol error", int(consumed));
            }
            if (!exchange.ended && !exchange.streamFailure.isEmpty()) {
                throw DnsTransportError(exchange.streamFailure);
            }
            flush(session.get(), exchange);
            // On a connection-level error nghttp2 does not fail mem_recv: it queues
            // a GOAWAY and stops wanting to read. Waiting on would only end in the
            // time-out, so end the exchange now.
            if (!exchange.ended && !nghttp2_session_want_read(session.get()) &&
                !nghttp2_session_want_write(session.get())) {
                throw DnsTransportError(QStringLiteral("HTTP/2 connection ended by a protocol error"));
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }

    // Graceful close on every path: GOAWAY, then TLS close_notify and FIN.
    if (session) {
        nghttp2_session_terminate_session(session.get(), NGHTTP2_NO_ERROR);
        nghttp2_session_send(session.get());
    }
    co_await closeSocket(socket);
    session.reset();

    if (failure)
        std::rethrow_exception(failure);
    co_return DohResponse{exchange.status, exchange.body};
}

QCoro::Task<DohResponse> DohClient::postHttp1(QUrl url, QByteArray query, QDeadlineTimer deadline)
{
    // The whole response within the limit, from the new connection on.
    const QDeadlineTimer limit(m_silenceLimit, Qt::PreciseTimer);
    const QDeadlineTimer until = limit.deadlineNSecs() < deadline.deadlineNSecs() ? limit : deadline;
    const int port = url.port(443);
    auto socket = std::make_unique<QSslSocket>();
    co_await connectTls(socket.get(), url.host(), quint16(port), m_http1Tls, until);

    const QByteArray request = "POST " + http1Target(url) + " HTTP/1.1\r\nhost: " + http1Host(url) +
                               "\r\naccept: application/dns-message\r\ncontent-type: application/dns-message\r\n"
                               "content-length: " +
                               QByteArray::number(query.size()) + "\r\nconnection: close\r\n\r\n" + query;

    // Our own reader rather than the general client: it bounds the head as
    // the HTTP/2 path bounds everything, so a peer streaming header bytes
    // for the whole limit costs a few kilobytes, not a growing buffer.
    Http1ResponseReader reader(maxBodySize);
    std::exception_ptr failure;
    try {
        socket->write(request);
        while (reader.state() == Http1ResponseReader::State::reading) {
            if (socket->bytesAvailable() > 0) {
                reader.feed(socket->read(16 * 1024));
                continue;
            }
            if (socket->state() != QAbstractSocket::ConnectedState) {
                reader.finish();
                break;
            }
            SignalWait wait(stepLimit(m_silenceLimit, until));
            wait.on(socket.get(), &QIODevice::readyRead)
                .on(socket.get(), &QAbstractSocket::disconnected)
                .on(socket.get(), &QAbstractSocket::errorOccurred);
            if (!co_await wait.fired())
                throw DnsTimeout();
        }
        if (reader.state() == Http1ResponseReader::State::failed)
            throw DnsTransportError(reader.error());
    } catch (...) {
        failure = std::current_exception();
    }
    co_await closeSocket(socket.get());
    if (failure)
        std::rethrow_exception(failure);
    co_return DohResponse{reader.status(), reader.body()};
}

} // namespace halyard
