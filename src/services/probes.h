#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUdpSocket>

#include "services/trust_anchors.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace halyard {

struct ProbeOutcome {
    std::optional<QString> error; // absent on success
    qint64 latencyMs = 0;
    bool ok = false;
};

struct TlsOutcome {
    std::optional<QString> error;
    qint64 latencyMs = 0;
};

struct HttpOutcome {
    std::optional<QString> error;
    qint64 latencyMs = 0;
    std::optional<int> status; // absent when no response came
    QByteArray body;           // httpGetBody only: the first bodyCap bytes
};

// How long each probe may wait. The product always uses these values; tests
// shorten them to watch a silent peer run a probe out of time.
struct ProbeLimits {
    std::chrono::milliseconds lookup{6000};     // STUN, QUIC name look-up
    std::chrono::milliseconds reply{6000};      // STUN, QUIC reply after sending
    std::chrono::milliseconds tlsConnect{6000}; // TCP + handshake
    std::chrono::milliseconds wsConnect{6000};  // opening handshake
    std::chrono::milliseconds wsFirstMessage{6000};
    // Each step of an HTTPS request on its own: connect, request sent,
    // headers, then every chunk of the body and the body as a whole.
    std::chrono::milliseconds httpsGet{6000};
    std::chrono::milliseconds httpsBody{4000};
    std::chrono::milliseconds tcpConnect{4000};
};

struct ProbeOptions {
    // Google's public STUN server: it has answered on 19302 for WebRTC
    // clients worldwide for over a decade and is anycast, so it is near
    // everyone.
    QString stunHost = QStringLiteral("stun.l.google.com");
    quint16 stunPort = 19302;
    // QUIC began at Google and its front ends have taken QUIC on UDP 443 since
    // before the protocol was standardised; the name is as long-lived as the
    // web gets.
    QString quicHost = QStringLiteral("www.google.com");
    quint16 quicPort = 443;
    quint16 tcpPort = 443; // tcpConnectMs
    // Trust anchors on top of the system store (test CAs, the CLI's --ca-file).
    TrustAnchors extraCaCertificates;
    ProbeLimits limits;
};

// Single-shot network measurements. Each call owns what it opens and closes
// it on every path; no failure escapes except as a field of the result.
class Probes {
public:
    static constexpr int bodyCap = 4096;
    static const QString userAgent;

    explicit Probes(ProbeOptions options = {});
    ~Probes();
    Probes(const Probes &) = delete;
    Probes &operator=(const Probes &) = delete;

    QCoro::Task<ProbeOutcome> stunBinding();
    QCoro::Task<ProbeOutcome> quicVersionProbe();
    QCoro::Task<TlsOutcome> tlsHandshake(QString host, quint16 port = 443);
    QCoro::Task<ProbeOutcome> websocket(QString url);
    // HTTP/2 is offered only when asked for: DoH servers may speak nothing
    // else (RFC 8484 makes it the minimum it recommends).
    QCoro::Task<HttpOutcome> httpsGet(QString uri, bool followRedirects = true, bool http2 = false);
    // As httpsGet without following redirects (a sign-in page answers with
    // one), keeping the start of the body for the caller to compare; any
    // scheme Qt speaks, since connectivity checks are often plain HTTP.
    QCoro::Task<HttpOutcome> httpGetBody(QString uri);
    // The body as Latin-1 text (byte for byte), cut once it passes bodyCap;
    // nothing on any failure or a status of 400 and up.
    QCoro::Task<std::optional<QString>> httpsBody(QString uri);
    // Whole milliseconds to a connected TCP socket on the configured port.
    QCoro::Task<std::optional<qint64>> tcpConnectMs(QString host);
    static bool hasAddress(QAbstractSocket::NetworkLayerProtocol family);

    // The pieces below are public so the exact bytes and rules can be checked
    // without a network.
    static bool hasUsableAddress(const QList<QHostAddress> &addresses, QAbstractSocket::NetworkLayerProtocol family);
    static QByteArray randomBytes(int count);
    static QByteArray stunRequest(const QByteArray &transactionId);
    static bool acceptsStunReply(const QByteArray &datagram, const QByteArray &transactionId);
    static QByteArray quicProbe(const QByteArray &destinationId, const QByteArray &sourceId);
    static bool acceptsQuicReply(const QByteArray &datagram);
    // A socket bound to the wildcard of the address's family, port 0.
    static std::unique_ptr<QUdpSocket> bindFor(const QHostAddress &address);

    const ProbeOptions &options() const { return m_options; }

private:
    using Accept = bool (*)(const QByteArray &, const QByteArray &);
    QCoro::Task<HttpOutcome> get(QString uri, bool followRedirects, bool http2, bool keepBody);
    QCoro::Task<HttpOutcome> getOfferingHttp2(QString uri, bool followRedirects);
    QCoro::Task<ProbeOutcome> udpExchange(QString host, quint16 port, QByteArray payload, QByteArray key,
                                          Accept accept);

    ProbeOptions m_options;
    // One long-lived manager (short-lived ones awaited from coroutines are
    // fragile); each request asks for its connection to be dropped after it.
    std::unique_ptr<QNetworkAccessManager> m_http;
};

} // namespace halyard
