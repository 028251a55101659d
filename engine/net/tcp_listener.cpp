#include "net/tcp_listener.h"

#include "net/udp_listener.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace halyard::engine {

// One client's connection. Reading is a state: on while the client has room
// for more (queries outstanding, answers it has not taken), off otherwise, and
// off for good once it half-closed or lived its time. It closes when nothing
// is left to read, answer or send, or when it stops making progress.
class TcpConnection : public QObject {
public:
    TcpConnection(int fd, std::string address, TcpListener &listener)
        : QObject(&listener), m_fd(fd), m_address(std::move(address)), m_listener(listener),
          m_limits(listener.m_limits), m_readable(fd, QSocketNotifier::Read), m_writable(fd, QSocketNotifier::Write)
    {
        m_writable.setEnabled(false);
        connect(&m_readable, &QSocketNotifier::activated, this, [this] { readSocket(); });
        connect(&m_writable, &QSocketNotifier::activated, this, [this] { writeSocket(); });
        m_idle.setSingleShot(true);
        m_idle.setTimerType(Qt::PreciseTimer);
        connect(&m_idle, &QTimer::timeout, this, &TcpConnection::idleExpired);
        m_life.setSingleShot(true);
        m_life.setTimerType(Qt::PreciseTimer);
        connect(&m_life, &QTimer::timeout, this, [this] {
            m_ending = true;
            pump();
        });
        m_life.start(m_limits.lifetime);
        touch();
    }
    ~TcpConnection() override { closeSocket(false); }

    const std::string &address() const { return m_address; }
    std::chrono::steady_clock::time_point lastActive() const { return m_lastActive; }
    // The listener needs the slot for someone else.
    void evict() { closeSocket(true); }

private:
    std::size_t unsent() const { return m_out.size() - m_sent; }
    bool mayTakeQueries() const
    {
        return !m_ending && m_outstanding < m_limits.maxOutstanding && unsent() <= m_limits.pauseReadingAt;
    }

    void touch()
    {
        m_lastActive = std::chrono::steady_clock::now();
        m_idle.start(m_listener.busy() ? m_limits.busyIdle : m_limits.idle);
    }

    void idleExpired()
    {
        // Waiting on the upstreams is not the client's idling: their own
        // limits end that wait.
        if (m_outstanding > 0 && unsent() == 0) {
            m_idle.start(m_limits.idle);
            return;
        }
        // Answers it never takes: nothing graceful is owed.
        closeSocket(unsent() > 0);
    }

    void readSocket()
    {
        // What was taken goes first, so the bound below is on what waits.
        if (m_inAt > 0) {
            m_in.erase(0, m_inAt);
            m_inAt = 0;
        }
        // Never more than one whole message past what is being read.
        char chunk[16 * 1024];
        while (m_fd >= 0 && !m_peerClosed && m_in.size() < 2 + maxMessageSize && !hasWholeMessage()) {
            const ssize_t got = ::recv(m_fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (got > 0) {
                m_in.append(chunk, std::size_t(got));
                continue;
            }
            if (got == 0) {
                m_peerClosed = true;
                break;
            }
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                closeSocket(true);
                return;
            }
            break;
        }
        pump();
    }

    bool hasWholeMessage() const
    {
        if (m_in.size() - m_inAt < 2)
            return false;
        const std::size_t length =
            (std::size_t(std::uint8_t(m_in[m_inAt])) << 8) | std::size_t(std::uint8_t(m_in[m_inAt + 1]));
        return m_in.size() - m_inAt >= 2 + length;
    }

    // Takes what is buffered while the client has room, then decides
    // whether to read on, wait, or close.
    void pump()
    {
        // An answer known at once comes back inside take(): the loop below
        // carries on from where it is instead of starting another.
        if (m_fd < 0 || m_pumping)
            return;
        m_pumping = true;
        while (mayTakeQueries() && hasWholeMessage()) {
            const std::size_t length =
                (std::size_t(std::uint8_t(m_in[m_inAt])) << 8) | std::size_t(std::uint8_t(m_in[m_inAt + 1]));
            const std::string_view message(m_in.data() + m_inAt + 2, length);
            m_inAt += 2 + length;
            touch();
            QPointer<TcpConnection> self(this);
            take(message);
            if (!self || m_fd < 0)
                return;
        }
        m_pumping = false;
        if (m_inAt > 0 && (m_inAt == m_in.size() || m_inAt > 32 * 1024)) {
            m_in.erase(0, m_inAt);
            m_inAt = 0;
        }
        if (m_fd < 0)
            return;
        const bool reading = mayTakeQueries() && !m_peerClosed && !hasWholeMessage();
        m_readable.setEnabled(reading);
        // Nothing more will come, nothing is owed: done. A half-closed client
        // gets its answers first; one that lived its time too.
        const bool noMore = m_peerClosed || m_ending;
        if (noMore && m_outstanding == 0 && unsent() == 0 && (m_ending || !hasWholeMessage()))
            closeSocket(false);
    }

    void take(std::string_view message)
    {
        std::string answer;
        PendingQueryPtr pending;
        QueryHandler &handler = m_listener.m_handler;
        switch (handler.take(message, false, answer, pending)) {
        case QueryHandler::Outcome::answered: write(answer); break;
        case QueryHandler::Outcome::dropped: break;
        case QueryHandler::Outcome::forward:
            ++m_outstanding;
            pending->reply = [self = QPointer<TcpConnection>(this)](std::string reply) {
                if (!self)
                    return;
                --self->m_outstanding;
                self->write(reply);
                self->pump(); // it may have stopped reading at the bound
            };
            handler.forward(pending);
            break;
        }
    }

    void write(const std::string &answer)
    {
        if (m_fd < 0 || answer.size() > maxMessageSize)
            return;
        if (m_sent > 0 && m_sent == m_out.size()) {
            m_out.clear();
            m_sent = 0;
        }
        m_out.push_back(char(answer.size() >> 8));
        m_out.push_back(char(answer.size() & 0xff));
        m_out.append(answer);
        writeSocket();
        // A client that lets this much pile up is not reading at all.
        if (m_fd >= 0 && unsent() > m_limits.closeAt)
            closeSocket(true);
    }

    void writeSocket()
    {
        bool progress = false;
        while (m_fd >= 0 && unsent() > 0) {
            const ssize_t put = ::send(m_fd, m_out.data() + m_sent, unsent(), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (put > 0) {
                m_sent += std::size_t(put);
                progress = true;
                continue;
            }
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            closeSocket(true);
            return;
        }
        if (m_fd < 0)
            return;
        if (unsent() == 0) {
            m_out.clear();
            m_sent = 0;
        } else if (m_sent > 64 * 1024) {
            m_out.erase(0, m_sent);
            m_sent = 0;
        }
        m_writable.setEnabled(unsent() > 0);
        if (progress && unsent() > 0)
            touch(); // the client is taking its answers, if slowly
        if (!m_writable.isEnabled() && progress)
            pump();
    }

    void closeSocket(bool abortive)
    {
        if (m_fd < 0)
            return;
        m_readable.setEnabled(false);
        m_writable.setEnabled(false);
        m_idle.stop();
        m_life.stop();
        if (abortive) {
            // A reset: the kernel drops what the client never took instead of
            // holding it on our behalf.
            const linger now{1, 0};
            ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
        }
        ::close(m_fd);
        m_fd = -1;
        m_in = {};
        m_out = {};
        m_sent = 0;
        m_inAt = 0;
        m_listener.closed(this);
        deleteLater();
    }

    int m_fd;
    std::string m_address;
    TcpListener &m_listener;
    const TcpLimits &m_limits;
    QSocketNotifier m_readable;
    QSocketNotifier m_writable;
    QTimer m_idle;
    QTimer m_life;
    std::chrono::steady_clock::time_point m_lastActive;
    std::string m_in;
    std::size_t m_inAt = 0;
    std::string m_out;
    std::size_t m_sent = 0;
    int m_outstanding = 0;
    bool m_peerClosed = false;
    bool m_ending = false;
    bool m_pumping = false;
};

TcpListener::TcpListener(QueryHandler &handler, const TcpLimits &limits) : m_handler(handler), m_limits(limits) {}

TcpListener::~TcpListener()
{
    // Connections are children; they must not report back into a listener
    // that is half gone.
    for (TcpConnection *connection : std::exchange(m_open, {}))
        delete connection;
}

std::unique_ptr<TcpListener> TcpListener::open(const ListenAddress &address, QueryHandler &handler,
                                               const TcpLimits &limits, QString *error)
{
    if (!address.address.isLoopback()) {
        *error = QStringLiteral("%1 is not a loopback address").arg(address.address.toString());
        return nullptr;
    }
    std::unique_ptr<TcpListener> listener(new TcpListener(handler, limits));
    if (!listener->m_server.listen(address.address, address.port)) {
        *error = QStringLiteral("cannot listen on %1 port %2 (TCP): %3")
                     .arg(address.address.toString())
                     .arg(address.port)
                     .arg(listener->m_server.errorString());
        return nullptr;
    }
    return listener;
}

int TcpListener::countFrom(const std::string &address) const
{
    return int(std::count_if(m_open.begin(), m_open.end(),
                             [&](const TcpConnection *open) { return open->address() == address; }));
}

bool TcpListener::makeRoomFor(const std::string &address)
{
    if (int(m_open.size()) < m_limits.maxConnections)
        return true;
    // The address holding the most gives up its least active connection,
    // unless the newcomer's already holds as many (less one): then it is the
    // newcomer that has its share.
    std::map<std::string, int> counts;
    for (const TcpConnection *open : m_open)
        ++counts[open->address()];
    const auto largest = std::max_element(counts.begin(), counts.end(),
                                          [](const auto &a, const auto &b) { return a.second < b.second; });
    const auto mine = counts.find(address);
    const int own = mine == counts.end() ? 0 : mine->second;
    if (largest == counts.end() || largest->second <= own + 1 || own >= m_limits.fairShare)
        return false;
    TcpConnection *idlest = nullptr;
    for (TcpConnection *open : m_open) {
        if (open->address() == largest->first && (!idlest || open->lastActive() < idlest->lastActive()))
            idlest = open;
    }
    idlest->evict();
    return true;
}

void TcpListener::accept(int fd)
{
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) != 0 ||
        !isLoopback(reinterpret_cast<const sockaddr *>(&peer))) {
        ::close(fd);
        return;
    }
    std::string address;
    if (peer.ss_family == AF_INET6) {
        const auto &in6 = reinterpret_cast<const sockaddr_in6 &>(peer).sin6_addr;
        address.assign(reinterpret_cast<const char *>(&in6), sizeof in6);
    } else {
        const auto &in4 = reinterpret_cast<const sockaddr_in &>(peer).sin_addr;
        address.assign(reinterpret_cast<const char *>(&in4), sizeof in4);
    }
    if (!makeRoomFor(address)) {
        ::close(fd);
        return;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    // Answers leave whole; Nagle would hold a pipelined one back for the
    // client's delayed ACK.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    m_open.push_back(new TcpConnection(fd, std::move(address), *this));
}

void TcpListener::closed(TcpConnection *connection)
{
    std::erase(m_open, connection);
}

} // namespace halyard::engine
