#include "single_instance.h"

#include "platform/log_categories.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QTimer>

#include <unistd.h>

namespace halyard::host {
namespace {

constexpr QByteArrayView kOpenRequest = "open\n";
// A request is one short line; anything longer is not one of ours.
constexpr qint64 kLongestRequest = 64;
// The running instance answers from its event loop, which a busy start-up may
// hold for a while; the request waits in the socket meanwhile.
constexpr int kConnectLimitMs = 1000;
constexpr int kWriteLimitMs = 1000;
constexpr int kRequestLimitMs = 2000;
// Two launches at the same moment (autostart racing a click) take turns.
constexpr int kLockLimitMs = 3000;

} // namespace

SingleInstance::SingleInstance(QString socketPath, QObject *parent) : QObject(parent), m_path(std::move(socketPath)) {}

SingleInstance::~SingleInstance()
{
    // QLocalServer removes its socket file when it closes.
    if (m_server)
        m_server->close();
}

QString SingleInstance::defaultSocketPath()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return QDir(runtime).filePath(QStringLiteral("halyard.sock"));
    return QDir(QDir::tempPath()).filePath(QStringLiteral("halyard-%1.sock").arg(::getuid()));
}

bool SingleInstance::isListening() const
{
    return m_server && m_server->isListening();
}

SingleInstance::Role SingleInstance::claim()
{
    QLockFile lock(m_path + QStringLiteral(".lock"));
    if (!lock.tryLock(kLockLimitMs))
        qCWarning(lcHost, "could not take %s; looking for a running Halyard without it", qPrintable(lock.fileName()));

    const QFileInfo existing(m_path);
    if (existing.exists() && existing.ownerId() != ::getuid()) {
        // In a shared temporary directory someone else may have put a socket
        // here; handing over to it would let them stop Halyard from starting.
        qCWarning(lcHost, "%s belongs to another user; running without the one-instance check", qPrintable(m_path));
        return Role::First;
    }
    switch (handOver()) {
    case HandOver::Delivered: return Role::HandedOver;
    case HandOver::NoServer: listen(); return Role::First;
    case HandOver::Failed: return Role::First;
    }
    return Role::First;
}

SingleInstance::HandOver SingleInstance::handOver()
{
    QLocalSocket socket;
    socket.connectToServer(m_path);
    if (!socket.waitForConnected(kConnectLimitMs)) {
        const QLocalSocket::LocalSocketError error = socket.error();
        // No file, or a file nobody listens on: no Halyard runs.
        if (error == QLocalSocket::ServerNotFoundError || error == QLocalSocket::ConnectionRefusedError)
            return HandOver::NoServer;
        qCWarning(lcHost, "could not reach the running Halyard on %s: %s", qPrintable(m_path),
                  qPrintable(socket.errorString()));
        return HandOver::Failed;
    }
    socket.write(kOpenRequest.data(), kOpenRequest.size());
    if (!socket.waitForBytesWritten(kWriteLimitMs)) {
        qCWarning(lcHost, "the running Halyard did not take the request to open its panel: %s",
                  qPrintable(socket.errorString()));
        return HandOver::Failed;
    }
    socket.disconnectFromServer();
    return HandOver::Delivered;
}

void SingleInstance::listen()
{
    m_server = new QLocalServer(this);
    // Created with owner-only permissions; what matters where the socket
    // falls back to the shared temporary directory.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection())
            serve(socket);
    });
    // Nobody listens there: any file is what a crashed instance left.
    QLocalServer::removeServer(m_path);
    if (!m_server->listen(m_path))
        qCWarning(lcHost, "cannot listen on %s (%s); a later launch will start a second Halyard", qPrintable(m_path),
                  qPrintable(m_server->errorString()));
}

void SingleInstance::serve(QLocalSocket *socket)
{
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(kRequestLimitMs, socket, [socket] { socket->abort(); });
    auto read = [this, socket] {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > kLongestRequest)
                socket->abort();
            return;
        }
        const QByteArray line = socket->readLine(kLongestRequest + 1);
        socket->abort();
        if (line != kOpenRequest.toByteArray())
            return;
        qCInfo(lcHost, "a later launch handed over: opening the panel");
        emit activationRequested();
    };
    connect(socket, &QLocalSocket::readyRead, this, read);
    read();
}

} // namespace halyard::host
