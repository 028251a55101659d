#include "services/dns_transport.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QSslConfiguration>

#include <algorithm>
#include <limits>

namespace halyard {

namespace {
// A close has nothing to wait for but our own buffered bytes and the peer's
// ack on loopback-like paths; a peer that stalls gets aborted after this.
constexpr std::chrono::milliseconds kCloseLimit{1000};
} // namespace

SignalWait::SignalWait(std::chrono::milliseconds limit)
{
    m_timer.setSingleShot(true);
    // Limits are promises to the user (6 s, 4 s); a coarse timer may end them 5% early or late.
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, &m_context, [this] { fire(false); });
    // QTimer counts in int milliseconds; "no limit" callers pass a huge value.
    const auto ceiling = std::chrono::milliseconds(std::numeric_limits<int>::max());
    m_timer.start(std::clamp(limit, std::chrono::milliseconds{0}, ceiling));
}

SignalWait::~SignalWait()
{
    *m_alive = false;
    for (auto &connection : m_connections)
        QObject::disconnect(connection);
}

void SignalWait::fire(bool triggered)
{
    if (m_fired)
        return;
    m_fired = true;
    m_triggered = triggered;
    for (auto &connection : m_connections)
        QObject::disconnect(connection);
    m_connections.clear();
    m_timer.stop();
    if (m_handle) {
        auto resume = [handle = m_handle, alive = m_alive] {
            if (*alive)
                handle.resume();
        };
        if (auto *app = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(app, resume, Qt::QueuedConnection);
        } else {
            resume(); // no event loop to defer to
        }
    }
}

std::chrono::milliseconds stepLimit(std::chrono::milliseconds limit, const QDeadlineTimer &deadline)
{
    if (deadline.isForever())
        return limit;
    const auto left = std::chrono::milliseconds(deadline.remainingTime());
    return std::max(std::chrono::milliseconds{0}, std::min(limit, left));
}

QSslConfiguration tlsConfiguration(const QList<QSslCertificate> &extraCas, const QList<QByteArray> &alpn)
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    if (!extraCas.isEmpty()) {
        auto anchors = QSslConfiguration::systemCaCertificates();
        anchors += extraCas;
        configuration.setCaCertificates(anchors);
    }
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    configuration.setAllowedNextProtocols(alpn);
    return configuration;
}

QCoro::Task<void> connectTls(QSslSocket *socket, QString host, quint16 port, QSslConfiguration configuration,
                             QDeadlineTimer deadline)
{
    if (host.isEmpty())
        throw DnsTransportError(QStringLiteral("no host name given"));
    socket->setSslConfiguration(configuration);

    QString sslFailure;
    bool failed = false;
    QObject guard;
    QObject::connect(socket, &QSslSocket::sslErrors, &guard, [&sslFailure](const QList<QSslError> &errors) {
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
