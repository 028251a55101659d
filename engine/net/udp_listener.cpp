/*
 * Answers DNS over UDP on a loopback socket. open() binds the socket and wraps it in a listener,
 * whose notifier calls readAll() when datagrams wait. That reads them in batches and hands each
 * accepted one to the QueryHandler: answers known at once are collected and sent together after
 * the batch, while forwarded queries carry a reply function that sends their answer later, on the
 * same socket.
 */
#include "net/udp_listener.h"

#include <QHostAddress>
#include <QPointer>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace halyard::engine {

namespace {

// Datagrams per system call; with the passes below, one wake-up handles at most 8 * 32 = 256.
constexpr int batch = 32;
// A query is a few dozen bytes; one larger than this is not a stub's.
constexpr std::size_t maxQuery = 4096;
// Passes of recvmmsg per wake-up before the rest of the loop gets a turn.
constexpr int passesPerWake = 8;

} // namespace

bool isLoopback(const sockaddr *address)
{
    if (address->sa_family == AF_INET) {
        const auto *v4 = reinterpret_cast<const sockaddr_in *>(address);
        return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
    }
    if (address->sa_family == AF_INET6) {
        const auto *v6 = reinterpret_cast<const sockaddr_in6 *>(address);
        if (IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr))
            return true;
        return IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr) && v6->sin6_addr.s6_addr[12] == 127;
    }
    return false;
}

// Returns null on failure with the reason in *error, so error must point to a string.
std::unique_ptr<UdpListener> UdpListener::open(const ListenAddress &address, QueryHandler &handler, QString *error)
{
    if (!address.address.isLoopback()) {
        *error = QStringLiteral("%1 is not a loopback address").arg(address.address.toString());
        return nullptr;
    }
    sockaddr_storage storage{};
    socklen_t length = 0;
    const bool v6 = address.address.protocol() == QAbstractSocket::IPv6Protocol;
    if (v6) {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(address.port);
        const Q_IPV6ADDR bytes = address.address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, bytes.c, 16);
        length = sizeof(sockaddr_in6);
    } else {
        auto *in4 = reinterpret_cast<sockaddr_in *>(&storage);
        in4->sin_family = AF_INET;
        in4->sin_port = htons(address.port);
        // toIPv4Address() gives a number in host order, which needs swapping; the IPv6 bytes above
        // are in network order already.
        in4->sin_addr.s_addr = htonl(address.address.toIPv4Address());
        length = sizeof(sockaddr_in);
    }
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return nullptr;
    }
    // A large receive buffer rides out a burst while the loop is busy.
    const int buffer = 4 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    // The message is built before the socket is closed, as close() may overwrite errno.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&storage), length) != 0) {
        *error = QStringLiteral("cannot listen on %1 port %2 (UDP): %3")
                     .arg(address.address.toString())
                     .arg(address.port)
                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
        ::close(fd);
        return nullptr;
    }
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&storage), &length);
    // Read back from the kernel, not taken from the request: asked for port 0, it picks one
    // itself.
    const quint16 port = ntohs(v6 ? reinterpret_cast<sockaddr_in6 *>(&storage)->sin6_port
                                  : reinterpret_cast<sockaddr_in *>(&storage)->sin_port);
    return std::unique_ptr<UdpListener>(new UdpListener(fd, port, handler));
}

// Takes over fd, which the destructor closes.
UdpListener::UdpListener(int fd, quint16 port, QueryHandler &handler)
    : m_fd(fd), m_port(port), m_handler(handler), m_notifier(fd, QSocketNotifier::Read)
{
    connect(&m_notifier, &QSocketNotifier::activated, this, &UdpListener::readAll);
}

UdpListener::~UdpListener()
{
    // The notifier is a member and outlives this body, so it has to stop watching the descriptor
    // before that is closed.
    m_notifier.setEnabled(false);
    ::close(m_fd);
}

void UdpListener::readAll()
{
    // 32 * 4096 bytes, 128 KiB kept off the stack. The next pass overwrites them, so a message
    // view is good for the current pass only.
    static thread_local char buffers[batch][maxQuery];
    sockaddr_storage from[batch];
    iovec vectors[batch];
    mmsghdr messages[batch];
    // Answers known at once leave together, one system call per batch.
    std::string answers[batch];
    iovec answerVectors[batch];
    mmsghdr replies[batch];
    PendingQueryPtr pending;

    for (int pass = 0; pass < passesPerWake; ++pass) {
        // Set up anew for each pass, because recvmmsg writes the address lengths, flags and sizes
        // back into these headers.
        for (int i = 0; i < batch; ++i) {
            vectors[i] = iovec{buffers[i], maxQuery};
            messages[i].msg_hdr = msghdr{&from[i], sizeof(sockaddr_storage), &vectors[i], 1, nullptr, 0, 0};
            messages[i].msg_len = 0;
        }
        const int count = ::recvmmsg(m_fd, messages, batch, MSG_DONTWAIT, nullptr);
        if (count <= 0)
            return;
        int replyCount = 0;
        for (int i = 0; i < count; ++i) {
            const msghdr &header = messages[i].msg_hdr;
            // A datagram over 4096 bytes arrives cut short and is skipped without a reply, as is
            // one from a source that is not loopback.
            if ((header.msg_flags & MSG_TRUNC) || !isLoopback(reinterpret_cast<const sockaddr *>(&from[i])))
                continue;
            const std::string_view message(buffers[i], messages[i].msg_len);
            // Slots are numbered by reply, not by message, so the array stays dense for sendmmsg:
            // if messages 0 and 2 are answered and 1 is forwarded, the answers sit in slots 0 and
            // 1.
            std::string &answer = answers[replyCount];
            const auto outcome = m_handler.take(message, true, answer, pending);
            if (outcome == QueryHandler::Outcome::answered) {
                answerVectors[replyCount] = iovec{answer.data(), answer.size()};
                replies[replyCount].msg_hdr =
                    msghdr{&from[i], header.msg_namelen, &answerVectors[replyCount], 1, nullptr, 0, 0};
                replies[replyCount].msg_len = 0;
                ++replyCount;
            } else if (outcome == QueryHandler::Outcome::forward) {
                // The address is copied, since from[] is reused by the next pass. The query is a
                // plain pointer into the object that holds this function: an owning one would be a
                // cycle, so the reply must run while that object lives.
                pending->reply = [self = QPointer<UdpListener>(this), to = from[i], length = header.msg_namelen,
                                  query = &pending->query](std::string reply) {
                    if (!self)
                        return;
                    self->m_handler.fitForUdp(reply, *query);
                    ::sendto(self->m_fd, reply.data(), reply.size(), MSG_DONTWAIT,
                             reinterpret_cast<const sockaddr *>(&to), length);
                };
                m_handler.forward(pending);
                pending.reset();
            }
        }
        // A full socket buffer drops what does not fit, as UDP may.
        for (int sent = 0; sent < replyCount;) {
            // The kernel may take fewer than offered: if 20 of 32 go, the next call starts at 20
            // with 12 left. On an error the rest are dropped.
            const int result = ::sendmmsg(m_fd, replies + sent, unsigned(replyCount - sent), MSG_DONTWAIT);
            if (result <= 0)
                break;
            sent += result;
        }
        // A batch that is not full means the queue ran dry. After the last full pass, whatever
        // still waits wakes the notifier again.
        if (count < batch)
            return;
    }
}

} // namespace halyard::engine
