#pragma once

// The TLS steps the DoH client, the DoT path and the probes share: the trust
// configuration, a connect that races success against every failure signal,
// and a close that is always awaited but never hangs.

#include <QAbstractSocket>
#include <QByteArray>
#include <QDeadlineTimer>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QString>

#include "services/trust_anchors.h"

#include <QCoro/QCoroTask>

namespace halyard {

// The system trust store, looked up on demand, with peer verification on.
QSslConfiguration tlsConfiguration(const QList<QByteArray> &alpn);

// Opens TLS to host:port, trusting the system store and `anchors`. Throws
// DnsTimeout when `deadline` passes first, DnsTransportError with the
// failure's text otherwise. The socket is left unconnected on failure.
QCoro::Task<void> connectTls(QSslSocket *socket, QString host, quint16 port, QSslConfiguration configuration,
                             QDeadlineTimer deadline, TrustAnchors anchors = {});

// Acknowledges the peer's next segments at once instead of after the
// kernel's delayed-ACK timer. A server that leaves Nagle's algorithm on
// (unbound does) holds the rest of an answer until its first segment is
// acknowledged: without this every DoT answer waited ~40 ms. Linux clears the
// mode again on its own, so it is set before each wait for the peer.
void acknowledgeAtOnce(QAbstractSocket *socket);

// Orderly close (TLS close_notify, FIN) awaited for a short bounded time, then
// a hard abort so nothing is left half open.
QCoro::Task<void> closeSocket(QAbstractSocket *socket);

} // namespace halyard
