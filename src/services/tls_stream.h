#pragma once

#include "services/trust_anchors.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QIODevice>
#include <QList>
#include <QString>
#include <QTcpSocket>

#include <QCoro/QCoroTask>

#include <memory>

namespace halyard {

// A TLS client connection driven by OpenSSL itself, for the DNS exchanges,
// whose latency is what we measure and show. Qt's socket builds a new TLS
// context for every connection and turns the peer's certificates into its
// own types; here every connection shares one client context, and the chain
// is checked by OpenSSL only: against the system store (looked up on demand)
// and the anchors, for the host asked for, with no way to switch that off.
//
// Reads and writes are the plaintext; readyRead() means some arrived.
class TlsStream : public QIODevice {
    Q_OBJECT

public:
    // `alpn`: the protocols offered, most wanted first (none: no ALPN).
    explicit TlsStream(TrustAnchors anchors = {}, QList<QByteArray> alpn = {});
    ~TlsStream() override;

    // TCP, then the handshake. Throws DnsTimeout when `deadline` passes first
    // and DnsTransportError with the failure's text otherwise; the stream is
    // left closed on failure. With `address`, TCP goes there and `host` is
    // only the name the certificate must carry: a forwarder must never ask
    // the system (which may be itself) where its upstream is.
    QCoro::Task<void> connectTo(QString host, quint16 port, QDeadlineTimer deadline, QString address = {});

    // The protocol the peer picked from `alpn`; empty when it picked none.
    QByteArray negotiatedProtocol() const;
    // Open, and the peer has not gone.
    bool isConnected() const;
    // close_notify and FIN, awaited for a short bounded time, then a hard
    // abort so nothing is left half open. Safe on a stream that never opened.
    QCoro::Task<void> shutdown();
    void abort();

    QTcpSocket *tcp() { return &m_tcp; }

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

signals:
    // The connection ended: the peer closed it, it failed, or we closed it.
    void disconnected();

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    struct Session;

    void startSession(const QString &host);
    // Moves what the peer sent into OpenSSL and the plaintext it yields into
    // m_plain; false once the TLS session has failed.
    bool pump();
    void flushOut();
    QString failureText(int result) const;
    void onReadyRead();

    TrustAnchors m_anchors;
    QList<QByteArray> m_alpn;
    QTcpSocket m_tcp;
    std::unique_ptr<Session> m_session;
    QByteArray m_plain;
    bool m_encrypted = false;
    bool m_peerClosed = false;
};

} // namespace halyard
