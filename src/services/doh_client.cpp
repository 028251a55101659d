#include "services/doh_client.h"

#include "platform/signal_wait.h"
#include "services/dns_errors.h"
#include "services/http1_get.h"
#include "services/http1_response.h"
#include "services/http2_exchange.h"
#include "services/https_url.h"
#include "services/tls_connection.h"
#include "services/tls_stream.h"

#include <QSslSocket>

#include <exception>

namespace halyard {

DohClient::DohClient(TrustAnchors anchors, std::chrono::milliseconds silenceLimit)
    : m_anchors(std::move(anchors)), m_silenceLimit(silenceLimit)
{}

DohClient::~DohClient() = default;

QCoro::Task<DohResponse> DohClient::post(QUrl url, QByteArray query, QDeadlineTimer deadline)
{
    if (!isHttpsUrl(url))
        throw DnsTransportError(notHttpsUrlText(url.toString()));
    const int port = url.port(443);

    auto socket = std::make_unique<TlsStream>(
        m_anchors, QList<QByteArray>{QByteArrayLiteral("h2"), QByteArrayLiteral("http/1.1")});
    co_await socket->connectTo(url.host(), quint16(port), deadline);

    if (socket->negotiatedProtocol() == QByteArrayLiteral("h2")) {
        co_return co_await postHttp2(socket.get(), url, query, deadline);
    }
    // No HTTP/2: this connection is of no further use; the shared client opens
    // its own.
    co_await socket->shutdown();
    socket.reset();
    co_return co_await postHttp1(url, query, deadline);
}

QCoro::Task<DohResponse> DohClient::postHttp2(TlsStream *socket, QUrl url, QByteArray query, QDeadlineTimer deadline)
{
    std::unique_ptr<Http2Exchange> exchange;
    std::exception_ptr failure;
    try {
        exchange = std::make_unique<Http2Exchange>(socket);
        const QByteArray path =
            url.path(QUrl::FullyEncoded).isEmpty() ? QByteArrayLiteral("/") : url.path(QUrl::FullyEncoded).toLatin1();
        const QByteArray authority = url.host(QUrl::FullyEncoded).toLatin1();
        exchange->submit(authority, path, query);
        exchange->flush();

        while (!exchange->ended()) {
            exchange->checkStream();
            if (socket->bytesAvailable() == 0) {
                if (!socket->isConnected()) {
                    throw DnsTransportError(QStringLiteral("connection closed before the response ended"));
                }
                SignalWait wait(stepLimit(m_silenceLimit, deadline));
                wait.on(socket, &QIODevice::readyRead).on(socket, &TlsStream::disconnected);
                if (!co_await wait.fired())
                    throw DnsTimeout();
                continue;
            }
            exchange->receive(socket->read(64 * 1024));
        }
    } catch (...) {
        failure = std::current_exception();
    }

    const auto answeredAt = std::chrono::steady_clock::now();
    // Graceful close on every path: GOAWAY, then TLS close_notify and FIN.
    if (exchange)
        exchange->terminate();
    co_await socket->shutdown();
    const DohResponse response =
        exchange ? DohResponse{exchange->status(), exchange->body(), answeredAt} : DohResponse{};
    exchange.reset();

    if (failure)
        std::rethrow_exception(failure);
    co_return response;
}

QCoro::Task<DohResponse> DohClient::postHttp1(QUrl url, QByteArray query, QDeadlineTimer deadline)
{
    // The whole response within the limit, from the new connection on.
    const QDeadlineTimer limit(m_silenceLimit, Qt::PreciseTimer);
    const QDeadlineTimer until = limit.deadlineNSecs() < deadline.deadlineNSecs() ? limit : deadline;
    const int port = url.port(443);
    auto socket = std::make_unique<QSslSocket>();
    co_await connectTls(socket.get(), url.host(), quint16(port), tlsConfiguration({}), until, m_anchors);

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
        while (reader.state() == Http1ResponseReader::State::reading &&
               co_await readHttp1Piece(socket.get(), reader, m_silenceLimit, until)) {
        }
        if (reader.state() == Http1ResponseReader::State::failed)
            throw DnsTransportError(reader.error());
    } catch (...) {
        failure = std::current_exception();
    }
    const auto answeredAt = std::chrono::steady_clock::now();
    co_await closeSocket(socket.get());
    if (failure)
        std::rethrow_exception(failure);
    co_return DohResponse{reader.status(), reader.body(), answeredAt};
}

} // namespace halyard
