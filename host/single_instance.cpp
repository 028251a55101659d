#include "single_instance.h"

#include "platform/log_categories.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include <optional>

#include <unistd.h>

namespace halyard::host {
namespace {

// A request is one short line, and so is an answer; anything longer is not
// one of ours.
constexpr qint64 kLongestRequest = 64;
// The running instance answers from its event loop, which a busy start-up may
// hold for a while; the request waits in the socket meanwhile.
constexpr int kConnectLimitMs = 1000;
constexpr int kWriteLimitMs = 1000;
constexpr int kRequestLimitMs = 2000;
// Two launches at the same moment (autostart racing a click) take turns.
constexpr int kLockLimitMs = 3000;
// --protect may wait for the user at polkit's prompt; the running instance
// answers within its own limit (MenuBarController), this one is the backstop.
constexpr int kAnswerLimitMs = 200000;
// Commands being carried out at once; more are turned away (the launch hears
// no answer) rather than held.
constexpr int kMostCommandsInFlight = 8;

// What the running one answers is a state's name, printed to the terminal:
// anything else is no answer.
bool isStateWord(const QString &text)
{
    static const QRegularExpression word(QStringLiteral("^[a-z_]{1,32}$"));
    return word.match(text).hasMatch();
}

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

SingleInstance::Role SingleInstance::claim(LaunchCommand command)
{
    const bool answered = expectsAnswer(command);
    // The lock keeps two launches from both finding nobody and both
    // listening. A command never listens, and its answer may take minutes:
    // it takes no lock, so that it holds up no other launch.
    std::optional<QLockFile> lock;
    if (!answered) {
        lock.emplace(m_path + QStringLiteral(".lock"));
        if (!lock->tryLock(kLockLimitMs))
            qCWarning(lcHost, "could not take %s; looking for a running Halyard without it",
                      qPrintable(lock->fileName()));
    }

    const QFileInfo existing(m_path);
    if (existing.exists() && existing.ownerId() != ::getuid()) {
        // In a shared temporary directory someone else may have put a socket
        // here; handing over to it would let them stop Halyard from starting.
        qCWarning(lcHost, "%s belongs to another user; running without the one-instance check", qPrintable(m_path));
        return Role::First;
    }
    switch (handOver(command)) {
    case HandOver::Delivered: return !answered || !m_answer.isEmpty() ? Role::HandedOver : Role::Unanswered;
    case HandOver::NoServer:
        // A command is only ever handed over: the caller decides whether to
        // start a Halyard of its own.
        if (answered)
            return Role::NoneRunning;
        listen();
        return Role::First;
    case HandOver::Failed: return answered ? Role::Unanswered : Role::First;
    }
    return Role::First;
}

SingleInstance::HandOver SingleInstance::handOver(LaunchCommand command)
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
    socket.write(requestLine(command));
    if (!socket.waitForBytesWritten(kWriteLimitMs)) {
        qCWarning(lcHost, "the running Halyard did not take the request: %s", qPrintable(socket.errorString()));
        return HandOver::Failed;
    }
    if (expectsAnswer(command)) {
        QDeadlineTimer deadline(kAnswerLimitMs);
        while (!socket.canReadLine() && socket.bytesAvailable() <= kLongestRequest && !deadline.hasExpired() &&
               socket.state() == QLocalSocket::ConnectedState)
            socket.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 1000)));
        if (socket.canReadLine()) {
            const QString answer = QString::fromUtf8(socket.readLine(kLongestRequest + 1)).trimmed();
            if (isStateWord(answer))
                m_answer = answer;
        }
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
    auto *limit = new QTimer(socket);
    limit->setSingleShot(true);
    connect(limit, &QTimer::timeout, socket, &QLocalSocket::abort);
    limit->start(kRequestLimitMs);
    auto read = [this, socket, limit] {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > kLongestRequest)
                socket->abort();
            return;
        }
        const QByteArray line = socket->readLine(kLongestRequest + 1);
        disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
        const std::optional<LaunchCommand> command = commandOfLine(line);
        if (!command || (expectsAnswer(*command) && !m_commandHandler)) {
            socket->abort();
            return;
        }
        if (*command == LaunchCommand::open) {
            socket->abort();
            qCInfo(lcHost, "a later launch handed over: opening the panel");
            emit activationRequested();
            return;
        }
        if (m_commandsInFlight >= kMostCommandsInFlight) {
            qCWarning(lcHost, "a later launch's command turned away: %d are being carried out", m_commandsInFlight);
            socket->abort();
            return;
        }
        qCInfo(lcHost, "a later launch handed over: %s", line.trimmed().constData());
        // The answer may wait for the user at polkit's prompt; the socket
        // stays open meanwhile, and is dropped if that launch gives up. The
        // handler answers once, within its own limit, even then.
        limit->start(kAnswerLimitMs);
        ++m_commandsInFlight;
        const QPointer<QLocalSocket> client(socket);
        const QPointer<SingleInstance> self(this);
        m_commandHandler(*command, [client, self](const QString &state) {
            if (self)
                --self->m_commandsInFlight;
            if (!client)
                return;
            client->write(state.toUtf8().left(kLongestRequest - 1) + '\n');
            client->disconnectFromServer();
        });
    };
    connect(socket, &QLocalSocket::readyRead, this, read);
    read();
}

} // namespace halyard::host
