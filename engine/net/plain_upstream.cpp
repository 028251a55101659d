/*
 * Sends each query as a UDP datagram from a socket of its own and waits for a reply with that
 * query's ID. send() files the socket in m_inFlight under its descriptor, a notifier calls read()
 * when something arrives, and close() takes the entry out again. While anything is in flight,
 * sweep() runs on a timer and closes sockets whose query is done or has waited too long, without
 * telling the sink.
 */
#include "net/plain_upstream.h"

#include <QRandomGenerator>
#include <QSocketNotifier>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace halyard::engine {

// The state of one socket. Its descriptor is the key in m_inFlight and is not closed by this
// struct, so whoever removes an entry must close it.
struct PlainUpstream::Exchange {
    PendingQueryPtr query;
    std::uint16_t id = 0;
    Clock::time_point sent;
    std::unique_ptr<QSocketNotifier> readable;
};

PlainUpstream::PlainUpstream(QHostAddress address, quint16 port, UpstreamSink &sink, std::chrono::milliseconds patience)
    : Upstream(QStringLiteral("plain:%1:%2").arg(address.toString()).arg(port),
               QStringLiteral("plain:%1:%2").arg(address.toString()).arg(port), sink),
      m_address(std::move(address)), m_port(port), m_patience(patience)
{
    // A quarter of the patience, but at least 50 ms: 2000 gives 500, while 100 would give 25 and
    // gets 50. A socket may outlast its patience by about one interval.
    m_sweep.setInterval(std::max<std::chrono::milliseconds>(m_patience / 4, std::chrono::milliseconds(50)));
    connect(&m_sweep, &QTimer::timeout, this, &PlainUpstream::sweep);
}

PlainUpstream::~PlainUpstream()
{
    for (auto &[fd, exchange] : m_inFlight) {
        // The notifier goes first, as Qt must not watch a descriptor that is closed or already
        // reused. The sink is told nothing here, unlike in reset().
        exchange->readable.reset();
        ::close(fd);
    }
}

void PlainUpstream::send(const PendingQueryPtr &query)
{
    // A full table may hold queries already answered elsewhere; this frees them now instead of at
    // the next tick.
    if (m_inFlight.size() >= maxInFlight)
        sweep();
    if (m_inFlight.size() >= maxInFlight) {
        m_sink.failed(query, *this);
        return;
    }
    sockaddr_storage server{};
    socklen_t length = 0;
    if (m_address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto &in6 = reinterpret_cast<sockaddr_in6 &>(server);
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(m_port);
        const Q_IPV6ADDR bytes = m_address.toIPv6Address();
        std::memcpy(&in6.sin6_addr, bytes.c, 16);
        in6.sin6_scope_id = m_address.scopeId().toUInt();
        length = sizeof in6;
    } else {
        auto &in4 = reinterpret_cast<sockaddr_in &>(server);
        in4.sin_family = AF_INET;
        in4.sin_port = htons(m_port);
        in4.sin_addr.s_addr = htonl(m_address.toIPv4Address());
        length = sizeof in4;
    }
    // Connecting binds to a free ephemeral port, chosen at random by the
    // kernel, and filters out every datagram not from the server.
    const int fd = ::socket(server.ss_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr *>(&server), length) != 0) {
        if (fd >= 0)
            ::close(fd);
        m_sink.failed(query, *this);
        return;
    }
    auto exchange = std::make_unique<Exchange>();
    exchange->query = query;
    // Kept with the socket so that read() can tell this query's answer from other datagrams.
    exchange->id = std::uint16_t(QRandomGenerator::system()->generate());
    exchange->sent = Clock::now();
    const std::string message = withId(unpaddedQuery(query->message, query->query), exchange->id);
    if (::send(fd, message.data(), message.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
        ::close(fd);
        m_sink.failed(query, *this);
        return;
    }
    exchange->readable = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    // The descriptor is captured, not the entry: read() looks it up again and does nothing if it
    // is gone.
    connect(exchange->readable.get(), &QSocketNotifier::activated, this, [this, fd] { read(fd); });
    m_inFlight.emplace(fd, std::move(exchange));
    if (!m_sweep.isActive())
        m_sweep.start();
}

void PlainUpstream::reset()
{
    std::vector<PendingQueryPtr> queries;
    for (auto &[fd, exchange] : m_inFlight) {
        exchange->readable.reset();
        ::close(fd);
        queries.push_back(std::move(exchange->query));
    }
    m_inFlight.clear();
    m_sweep.stop();
    // The sink is told only once the map is empty. A failed query may lead straight back into
    // send(), which would change the map while it was being walked.
    for (const auto &query : queries)
        m_sink.failed(query, *this);
}

void PlainUpstream::read(int fd)
{
    const auto found = m_inFlight.find(fd);
    if (found == m_inFlight.end())
        return;
    // One buffer serves all sockets of the thread, so an answer is copied into a string of its own
    // before the sink gets it.
    static thread_local char buffer[maxMessageSize];
    while (true) {
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (got < 0 && errno == EINTR)
            continue;
        // Nothing more to read for now: the entry stays, and the notifier calls again.
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (got < 0) {
            // The server's port is closed (ICMP): nobody answers there.
            PendingQueryPtr query = std::move(found->second->query);
            // This is the member function, not the system call. It destroys the Exchange, so the
            // query is moved out beforehand and found is not used afterwards.
            close(fd);
            if (!query->done)
                m_sink.failed(query, *this);
            return;
        }
        const std::string_view message(buffer, std::size_t(got));
        // Another ID is not this query's answer; the right one may still come.
        if (messageId(message) != found->second->id)
            continue;
        PendingQueryPtr query = std::move(found->second->query);
        close(fd);
        if (!query->done)
            m_sink.answered(query, *this, std::string(message));
        return;
    }
}

void PlainUpstream::close(int fd)
{
    const auto found = m_inFlight.find(fd);
    if (found == m_inFlight.end())
        return;
    found->second->readable.reset();
    ::close(fd);
    m_inFlight.erase(found);
    // The last one out stops the timer; the next send() starts it again.
    if (m_inFlight.empty())
        m_sweep.stop();
}

void PlainUpstream::sweep()
{
    const auto now = Clock::now();
    // Collected first, because close() erases from the map that the loop is walking.
    std::vector<int> finished;
    for (const auto &[fd, exchange] : m_inFlight) {
        if (exchange->query->done || now - exchange->sent >= m_patience)
            finished.push_back(fd);
    }
    // Queries given up on here were moved on by the forwarder's own limit.
    for (int fd : finished)
        close(fd);
}

} // namespace halyard::engine
