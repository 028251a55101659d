/*
 * Runs a GET as a loop over hops. Each hop opens a socket, sends the request and feeds the
 * arriving bytes to a new Http1ResponseReader until the final head is in; then it either resolves
 * a redirect for the next round or reads the body. Waits are on socket signals under a
 * QDeadlineTimer, and the socket's state, not the signal that fired, decides what happened. An
 * exception is held until the hop's socket has been aborted.
 */
#include "services/http1_get.h"

#include "platform/signal_wait.h"
#include "services/dns_errors.h"
#include "services/http1_response.h"
#include "services/tls_connection.h"

#include <QDeadlineTimer>
#include <QSslSocket>
#include <QTcpSocket>

#include <algorithm>
#include <exception>
#include <memory>

namespace halyard {

namespace {

// As many hops as a browser follows; the step limits bound them in time too.
constexpr int kMaxRedirects = 20;
// Also the slack over `stopPast` in http1Get(): the body is measured before a read, so with a mark
// of 1,000 it can reach at most 1,000 + 16,384 bytes, which the reader still keeps.
constexpr qint64 kReadPiece = 16 * 1024;
constexpr auto kNoLimit = std::chrono::milliseconds::max();

// Starts the connection and waits until its state settles. The state is looked at before each
// wait, because a failure that was already signalled would not fire a new one.
QCoro::Task<void> connectPlain(QTcpSocket *socket, const QString &host, quint16 port, QDeadlineTimer deadline)
{
    socket->connectToHost(host, port);
    while (socket->state() != QAbstractSocket::ConnectedState) {
        if (socket->state() == QAbstractSocket::UnconnectedState)
            break;
        SignalWait wait(stepLimit(kNoLimit, deadline));
        wait.on(socket, &QAbstractSocket::connected).on(socket, &QAbstractSocket::errorOccurred);
        if (!co_await wait.fired()) {
            socket->abort();
            throw DnsTimeout();
        }
    }
    if (socket->state() == QAbstractSocket::ConnectedState) {
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        co_return;
    }
    const QString text = socket->errorString();
    socket->abort();
    throw DnsTransportError(text.isEmpty() ? QStringLiteral("connection failed") : text);
}

// Connects to the URL's host and sends the request, within `deadline`.
QCoro::Task<std::unique_ptr<QTcpSocket>> openAndSend(const Http1GetRequest &request, const QUrl &url,
                                                     QDeadlineTimer deadline)
{
    const bool tls = url.scheme() == QLatin1String("https");
    std::unique_ptr<QTcpSocket> socket;
    if (tls) {
        auto secure = std::make_unique<QSslSocket>();
        co_await connectTls(secure.get(), url.host(), quint16(url.port(443)), request.tls, deadline, request.anchors);
        socket = std::move(secure);
    } else {
        socket = std::make_unique<QTcpSocket>();
        co_await connectPlain(socket.get(), url.host(), quint16(url.port(80)), deadline);
    }
    QByteArray head = "GET " + http1Target(url) + " HTTP/1.1\r\nhost: " + http1Host(url) +
                      "\r\nuser-agent: " + request.userAgent + "\r\naccept: */*\r\nconnection: close\r\n";
    for (const auto &[name, value] : request.fields) {
        // A field is the caller's, but never a way to split the request.
        if (name.contains('\r') || name.contains('\n') || value.contains('\r') || value.contains('\n'))
            throw DnsTransportError(QStringLiteral("a request field holds a line break"));
        head += name + ": " + value + "\r\n";
    }
    // write() queues the bytes in the socket's buffer, and the loop waits while they drain. A peer
    // that disconnects meanwhile ends the loop without an error, because it may already have
    // answered: readHttp1Piece() finds either its bytes or the end of the connection.
    socket->write(head + "\r\n");
    while (socket->bytesToWrite() > 0 && socket->state() == QAbstractSocket::ConnectedState) {
        SignalWait wait(stepLimit(kNoLimit, deadline));
        wait.on(socket.get(), &QIODevice::bytesWritten)
            .on(socket.get(), &QAbstractSocket::errorOccurred)
            .on(socket.get(), &QAbstractSocket::disconnected);
        if (!co_await wait.fired()) {
            socket->abort();
            throw DnsTimeout();
        }
    }
    co_return socket;
}

// 304 is left out because it answers a conditional request and must reach the caller. The five
// need no telling apart: the next request is a GET in each case.
bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

// Feeds what the socket has, or waits for more within the limits. False when
// the peer is gone (the reader was told).
QCoro::Task<bool> readHttp1Piece(QTcpSocket *socket, Http1ResponseReader &reader, std::chrono::milliseconds step,
                                 const QDeadlineTimer &deadline)
{
    // Buffered bytes come first, even when the peer has closed: finishing the reader before they
    // are fed would cut off the response's tail.
    if (socket->bytesAvailable() > 0) {
        reader.feed(socket->read(kReadPiece));
        co_return true;
    }
    if (socket->state() != QAbstractSocket::ConnectedState) {
        reader.finish();
        co_return false;
    }
    if (deadline.hasExpired())
        throw DnsTimeout();
    SignalWait wait(stepLimit(step, deadline));
    wait.on(socket, &QIODevice::readyRead)
        .on(socket, &QAbstractSocket::disconnected)
        .on(socket, &QAbstractSocket::errorOccurred);
    if (!co_await wait.fired())
        throw DnsTimeout();
    // Nothing is fed after a wait. The next call reads the new bytes, or sees that the peer is
    // gone.
    co_return true;
}

QByteArray Http1GetResponse::field(const QByteArray &lowerName) const
{
    for (const auto &[name, value] : fields) {
        if (name == lowerName)
            return value;
    }
    return {};
}

// The path "/a b" with the query "x=1" gives "/a%20b?x=1"; no path with that query gives "/?x=1".
// A fragment is not sent.
QByteArray http1Target(const QUrl &url)
{
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += "?" + url.query(QUrl::FullyEncoded).toLatin1();
    return target;
}

// QUrl gives an IPv6 host without brackets, and its colons would run into the port: "::1" on port
// 8443 becomes "[::1]:8443". The scheme's own port is left out, so 443 is named for http but not
// for https.
QByteArray http1Host(const QUrl &url)
{
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = "[" + host + "]";
    const int defaultPort = url.scheme() == QLatin1String("https") ? 443 : 80;
    if (url.port() != -1 && url.port() != defaultPort)
        host += ":" + QByteArray::number(url.port());
    return host;
}

QCoro::Task<Http1GetResponse> http1Get(Http1GetRequest request)
{
    QUrl url = request.url;
    // Reading stops at the first piece that takes the body past `stopPast`.
    const qsizetype kept = request.stopPast > 0 ? request.stopPast + kReadPiece : request.keepBody;
    // The first connection and request have a limit; the final head another,
    // started once the first request is out, that also covers every hop.
    QDeadlineTimer deadline(request.limit, Qt::PreciseTimer);
    bool firstHop = true;
    for (int hop = 0;; ++hop) {
        if (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http"))
            throw DnsTransportError(QStringLiteral("unsupported scheme \"%1\"").arg(url.scheme()));
        std::unique_ptr<QTcpSocket> socket = co_await openAndSend(request, url, deadline);
        if (firstHop) {
            // With a limit of 6,000 ms the first connection and request may take 6 s, and the way
            // from there to the final head another 6 s, however many redirects come between.
            deadline = QDeadlineTimer(request.limit, Qt::PreciseTimer);
            firstHop = false;
        }
        Http1ResponseReader reader(request.refuseLarger ? request.keepBody : kept,
                                   request.refuseLarger ? Http1ResponseReader::Overflow::fail
                                                        : Http1ResponseReader::Overflow::drop);
        std::exception_ptr failure;
        QUrl next;
        try {
            // The head.
            while (reader.state() == Http1ResponseReader::State::reading && reader.status() < 200) {
                // The status is 0 before the first head and 1xx after an informational one, so
                // reading goes on until a final head is parsed. A close before that makes the
                // reader fail, which is thrown below.
                if (!co_await readHttp1Piece(socket.get(), reader, kNoLimit, deadline))
                    break;
            }
            if (reader.state() == Http1ResponseReader::State::failed)
                throw Http1ResponseError(reader.error(), reader.fault());
            if (reader.status() < 200)
                throw DnsTransportError(QStringLiteral("connection closed before the response"));
            const QByteArray location = reader.field("location");
            if (request.followRedirects && isRedirect(reader.status()) && !location.isEmpty()) {
                // A relative location is resolved against the current hop, not the first URL: "c"
                // at "/a/b" leads to "/a/c".
                next = url.resolved(QUrl::fromEncoded(location));
                if (url.scheme() == QLatin1String("https") && next.scheme() != QLatin1String("https"))
                    throw DnsTransportError(QStringLiteral("insecure redirect to %1").arg(next.scheme()));
                // `hop` starts at 0, so hops 0 to 19 may redirect and hop 20 may not: 20
                // redirects, 21 requests at most.
                if (hop >= kMaxRedirects)
                    throw DnsTransportError(QStringLiteral("too many redirects"));
            } else {
                // The body: every piece, and the whole, within the limit.
                const QDeadlineTimer bodyDeadline(request.bodyLimit.count() > 0 ? request.bodyLimit : request.limit,
                                                  Qt::PreciseTimer);
                while (reader.state() == Http1ResponseReader::State::reading) {
                    if (request.stopPast > 0 && reader.body().size() > request.stopPast)
                        break;
                    // The result is not needed: when the peer is gone, finish() has taken the
                    // reader out of `reading`, which ends the loop.
                    co_await readHttp1Piece(socket.get(), reader, request.limit, bodyDeadline);
                }
                if (reader.state() == Http1ResponseReader::State::failed)
                    throw Http1ResponseError(reader.error(), reader.fault());
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (socket->state() != QAbstractSocket::UnconnectedState)
            socket->abort(); // a probe keeps nothing open, and owes the peer no orderly close
        if (failure)
            std::rethrow_exception(failure);
        if (next.isEmpty()) {
            QByteArray body = reader.body();
            // With `stopPast` the body is not cut, so a size over the mark tells the caller that
            // it was passed.
            if (request.stopPast == 0)
                body.truncate(request.keepBody);
            co_return Http1GetResponse{reader.status(), body, reader.fields()};
        }
        url = next;
    }
}

} // namespace halyard
