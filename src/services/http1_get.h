#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QSslConfiguration>
#include <QTcpSocket>
#include <QUrl>

#include "services/dns_errors.h"
#include "services/http1_response.h"
#include "services/trust_anchors.h"

#include <QCoro/QCoroTask>

#include <chrono>

namespace halyard {

// The request target and Host field of an HTTP/1.1 request for `url`.
QByteArray http1Target(const QUrl &url);
QByteArray http1Host(const QUrl &url);

class Http1ResponseReader;

// Feeds the reader what the socket has, or waits for more: each wait within
// `step`, all of them by `deadline` (DnsTimeout). False once the peer is gone
// (the reader was told).
QCoro::Task<bool> readHttp1Piece(QTcpSocket *socket, Http1ResponseReader &reader, std::chrono::milliseconds step,
                                 const QDeadlineTimer &deadline);

struct Http1GetRequest {
    QUrl url; // https, or http
    bool followRedirects = true;
    // Body bytes kept for the caller; the rest is read and dropped.
    qsizetype keepBody = 0;
    // A body over `keepBody` fails the request (Http1ResponseError, tooLarge)
    // instead of being cut: a declared length over it fails at the head.
    bool refuseLarger = false;
    // Stop reading once more than this much body is kept (0: read to the end).
    qsizetype stopPast = 0;
    // Each step has this limit: connecting and sending the request; the
    // final response head (redirects included); every piece of the body,
    // and the body as a whole.
    std::chrono::milliseconds limit{6000};
    // The body as a whole, when it may take longer than one step (a large
    // download); zero: `limit`. Every piece still has `limit`.
    std::chrono::milliseconds bodyLimit{0};
    // Extra request fields (conditional requests), sent as given.
    QList<std::pair<QByteArray, QByteArray>> fields;
    QSslConfiguration tls;
    TrustAnchors anchors;
    QByteArray userAgent;
};

struct Http1GetResponse {
    int status = 0;
    QByteArray body;
    // The final head's fields, names in lower case.
    QList<std::pair<QByteArray, QByteArray>> fields;

    QByteArray field(const QByteArray &lowerName) const;
};

// The response itself failed: malformed, over the caller's size, or cut off
// before its framing said it ended.
class Http1ResponseError : public DnsTransportError {
public:
    Http1ResponseError(const QString &text, Http1ResponseReader::Fault fault) : DnsTransportError(text), fault(fault) {}
    Http1ResponseReader::Fault fault;
};

// One GET over HTTP/1.1 on a connection of its own, read with the bounded
// reader: a peer streaming header bytes is cut off at 16 KiB instead of
// growing a buffer for the whole limit. Redirects are followed from https
// only to https, as a browser would. Throws DnsTimeout when a step runs out of
// time, Http1ResponseError when the response was broken and DnsTransportError
// for every other failure; the connection is closed on every path.
QCoro::Task<Http1GetResponse> http1Get(Http1GetRequest request);

} // namespace halyard
