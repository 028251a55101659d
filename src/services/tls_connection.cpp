#include "services/tls_connection.h"

#include "platform/signal_wait.h"
#include "services/dns_errors.h"

#include <QStringList>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace halyard {

namespace {
// A close has nothing to wait for but our own buffered bytes and the peer's
// ack on loopback-like paths; a peer that stalls gets aborted after this.
constexpr std::chrono::milliseconds kCloseLimit{1000};
} // namespace

QSslConfiguration tlsConfiguration(const QList<QByteArray> &alpn)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    configuration.setAllowedNextProtocols(alpn);
    return configuration;
}

QCoro::Task<void> connectTls(QSslSocket *socket, QString host, quint16 port, QSslConfiguration configuration,
                             QDeadlineTimer deadline, TrustAnchors anchors)
{
    if (host.isEmpty())
        throw DnsTransportError(QStringLiteral("no host name given"));
    socket->setSslConfiguration(configuration);

    QString sslFailure;
    bool failed = false;
    QObject guard;
    QObject::connect(socket, &QSslSocket::sslErrors, &guard, [&](const QList<QSslError> &errors) {
        // Going on is only possible from here, while the handshake waits.
        if (anchors.settles(errors, socket->peerCertificateChain(), host)) {
            socket->ignoreSslErrors(errors);
            return;
        }
        QStringList texts;
        for (const auto &error : errors)
            texts << error.errorString();
        sslFailure = texts.join(QStringLiteral("; "));
    });
    QObject::connect(socket, &QAbstractSocket::errorOccurred, &guard, [&failed] { failed = true; });

    socket->connectToHostEncrypted(host, port);
    while (!socket->isEncrypted()) {
        if (failed || !sslFailure.isEmpty() || socket->state() == QAbstractSocket::UnconnectedState) {
            break;
        }
        // Race success against every way the handshake can end; waiting on
        // `encrypted` alone would sit out the whole limit on a bad certificate.
        SignalWait wait(stepLimit(std::chrono::milliseconds::max(), deadline));
        wait.on(socket, &QSslSocket::encrypted)
            .on(socket, &QSslSocket::sslErrors)
            .on(socket, &QAbstractSocket::errorOccurred)
            .on(socket, &QAbstractSocket::disconnected);
        if (!co_await wait.fired()) {
            socket->abort();
            throw DnsTimeout();
        }
    }
    if (socket->isEncrypted()) {
        // A DNS exchange is a few small writes each waiting for an answer:
        // Nagle's algorithm would hold them back for the peer's delayed ACK.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        co_return;
    }

    QString text = !sslFailure.isEmpty() ? sslFailure : socket->errorString();
    if (text.isEmpty())
        text = QStringLiteral("connection failed");
    socket->abort();
    throw DnsTransportError(text);
}

void acknowledgeAtOnce(QAbstractSocket *socket)
{
    const qintptr descriptor = socket->socketDescriptor();
    if (descriptor < 0)
        return;
    const int on = 1;
    ::setsockopt(int(descriptor), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

QCoro::Task<void> closeSocket(QAbstractSocket *socket)
{
    if (socket->state() == QAbstractSocket::UnconnectedState)
        co_return;
    socket->disconnectFromHost();
    if (socket->state() != QAbstractSocket::UnconnectedState) {
        SignalWait wait(kCloseLimit);
        wait.on(socket, &QAbstractSocket::disconnected);
        co_await wait.fired();
    }
    if (socket->state() != QAbstractSocket::UnconnectedState)
        socket->abort();
}

} // namespace halyard
