/*
 * Sends state lines to the service manager's datagram socket and turns termination signals into an
 * orderly quit. The constructor resolves the socket address first, opens the socket only if that
 * address is usable, and starts the watchdog timer only if the socket is open. Every message goes
 * through send(), which does nothing without a socket. A signal travels from the handler through a
 * process-wide pipe to a notifier on the event loop, where stopping() and quit() run.
 */
#include "service_notifier.h"

#include "platform/log_categories.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <algorithm>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace halyard::engine {
namespace {

// The write end a signal handler may touch: async-signal-safe, nothing else.
int g_signalPipe[2] = {-1, -1};

// Does no more than pass the signal number to the event loop, since the Qt calls in stopping()
// must not run inside a handler. errno is put back because write() can change it while the
// interrupted code is about to read it.
void onTerminationSignal(int signal)
{
    const int saved = errno;
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

// sockaddr_un for a NOTIFY_SOCKET value; empty when it is not one we can use.
QByteArray addressFor(const QByteArray &value)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (value.size() < 2 || value.size() > qsizetype(sizeof(address.sun_path)))
        return {};
    if (value.front() != '/' && value.front() != '@')
        return {}; // vsock: and other transports are not ours to speak
    std::memcpy(address.sun_path, value.constData(), size_t(value.size()));
    // The length covers just the bytes in use. With sun_path at offset 2, as on Linux, "/run/x"
    // gives 2 + 6 + 1 = 9 and "@ab" gives 2 + 3 = 5.
    qsizetype length = qsizetype(offsetof(sockaddr_un, sun_path)) + value.size();
    if (value.front() == '@')
        address.sun_path[0] = '\0'; // abstract: the name is exactly the bytes given, no terminator
    else if (value.size() < qsizetype(sizeof(address.sun_path)))
        ++length; // a path carries its terminating zero
    return QByteArray(reinterpret_cast<const char *>(&address), length);
}

} // namespace

ServiceNotifier::ServiceNotifier(const QProcessEnvironment &environment, QObject *parent) : QObject(parent)
{
    const QString socket = environment.value(QStringLiteral("NOTIFY_SOCKET"));
    if (!socket.isEmpty()) {
        m_address = addressFor(socket.toLocal8Bit());
        if (m_address.isEmpty())
            qCWarning(lcEngine, "NOTIFY_SOCKET is not a socket we can use: %s", qPrintable(socket));
        else
            m_socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    }

    bool numeric = false;
    const qulonglong usec = environment.value(QStringLiteral("WATCHDOG_USEC")).toULongLong(&numeric);
    const QString pid = environment.value(QStringLiteral("WATCHDOG_PID"));
    // The watchdog belongs to the process systemd started; a child would only
    // see its parent's variables.
    const bool ours = pid.isEmpty() || pid.toLongLong() == qint64(::getpid());
    if (active() && numeric && usec > 0 && ours) {
        m_watchdog.setTimerType(Qt::PreciseTimer);
        // Microseconds to milliseconds, halved: 30000000 becomes 15000. The floor of 1 matters for
        // limits under 2000, which would give 0 and make the timer fire on every pass of the loop.
        m_watchdog.setInterval(std::chrono::milliseconds(std::max<qulonglong>(usec / 2000, 1)));
        connect(&m_watchdog, &QTimer::timeout, this, [this] { send("WATCHDOG=1"); });
        m_watchdog.start();
    }
}

ServiceNotifier::~ServiceNotifier()
{
    if (m_socket >= 0)
        ::close(m_socket);
}

std::chrono::milliseconds ServiceNotifier::watchdogInterval() const
{
    return m_watchdog.isActive() ? m_watchdog.intervalAsDuration() : std::chrono::milliseconds(0);
}

void ServiceNotifier::ready()
{
    send("READY=1");
}

void ServiceNotifier::setStatus(const QString &text)
{
    // One line: the variable ends at a newline.
    QString line = text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    send("STATUS=" + line.toUtf8());
}

void ServiceNotifier::stopping()
{
    m_watchdog.stop();
    send("STOPPING=1");
}

void ServiceNotifier::quitOnTerminationSignals()
{
    if (g_signalPipe[0] >= 0)
        return;
    // Non-blocking at both ends: a full pipe cannot hang the handler, and the draining read below
    // ends once the pipe is empty.
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        qCWarning(lcEngine, "cannot watch for termination signals: %s", std::strerror(errno));
        return;
    }
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        while (::read(g_signalPipe[0], &byte, 1) > 0) {
        }
        stopping();
        QCoreApplication::quit();
    });
    // The handlers are installed last, when the pipe and its notifier exist, so a signal they
    // catch has somewhere to go.
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

bool ServiceNotifier::send(const QByteArray &message)
{
    if (m_socket < 0)
        return false;
    const ssize_t sent =
        ::sendto(m_socket, message.constData(), size_t(message.size()), MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr *>(m_address.constData()), socklen_t(m_address.size()));
    if (sent < 0) {
        qCWarning(lcEngine, "the service manager did not take \"%s\": %s", message.left(40).constData(),
                  std::strerror(errno));
        return false;
    }
    return true;
}

} // namespace halyard::engine
