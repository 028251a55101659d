#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrl>

#include "services/trust_anchors.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>

class QSslSocket;

namespace halyard {
class TlsStream;
}

namespace halyard {

struct DohResponse {
    int status = 0; // 0 when an HTTP/2 response carried no usable ":status"
    QByteArray body;
    // When the response was complete, before the connection's orderly close:
    // a latency is the time to the answer, not to the goodbye.
    std::chrono::steady_clock::time_point answeredAt;
};

// One RFC 8484 POST per call. HTTP/2 over a TLS connection of its own (one
// connection per query, so a measured latency includes the handshakes); when
// the server does not pick "h2" the query goes over HTTP/1.1 on a new
// connection instead.
class DohClient {
public:
    // A DNS message fits in 65,535 bytes; a longer body is a protocol error.
    static constexpr qsizetype maxBodySize = 65535;

    // `silenceLimit` bounds every wait on the peer (6 s in the product; tests
    // shorten it): each read of an HTTP/2 exchange, the whole reply over
    // HTTP/1.1. `anchors` are trusted on top of the system store.
    explicit DohClient(TrustAnchors anchors = {}, std::chrono::milliseconds silenceLimit = std::chrono::seconds{6});
    ~DohClient();
    DohClient(const DohClient &) = delete;
    DohClient &operator=(const DohClient &) = delete;

    // Completes with whatever status the server gave; throws DnsTimeout or
    // DnsTransportError. Every wait is also cut short by `deadline`, which is
    // how the caller's overall limit ends the call.
    QCoro::Task<DohResponse> post(QUrl url, QByteArray query,
                                  QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));

private:
    QCoro::Task<DohResponse> postHttp2(TlsStream *socket, QUrl url, QByteArray query, QDeadlineTimer deadline);
    QCoro::Task<DohResponse> postHttp1(QUrl url, QByteArray query, QDeadlineTimer deadline);

    TrustAnchors m_anchors;
    std::chrono::milliseconds m_silenceLimit;
};

} // namespace halyard
