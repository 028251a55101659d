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

#include <QCoro/QCoroTask>

namespace halyard {

// System trust store plus the given anchors (test CAs, --ca-file). Peer
// verification stays on in every case.
QSslConfiguration tlsConfiguration(const QList<QSslCertificate> &extraCas, const QList<QByteArray> &alpn);

// Opens TLS to host:port. Throws DnsTimeout when `deadline` passes first,
// DnsTransportError with the failure's text otherwise. The socket is left
// unconnected on failure.
QCoro::Task<void> connectTls(QSslSocket *socket, QString host, quint16 port, QSslConfiguration configuration,
                             QDeadlineTimer deadline);

// Orderly close (TLS close_notify, FIN) awaited for a short bounded time, then
// a hard abort so nothing is left half open.
QCoro::Task<void> closeSocket(QAbstractSocket *socket);

} // namespace halyard
