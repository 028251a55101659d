/*
 * Polls a text fingerprint of the network on a timer and emits changed() when it differs from the
 * last one. The fingerprint is a function passed in, and check() compares its strings without
 * looking inside them; one made here asks the kernel for source addresses, another reads a file.
 */
#include "network_watch.h"

#include <QFile>
#include <QHostAddress>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace halyard::engine {
namespace {

// The source address of the route to `address`; "none" without one.
QString sourceTowards(const QHostAddress &address)
{
    const bool v6 = address.protocol() == QAbstractSocket::IPv6Protocol;
    const int fd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return QStringLiteral("none");
    sockaddr_storage target{};
    socklen_t length = 0;
    if (v6) {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(&target);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(53);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, &bytes, sizeof(bytes));
        length = sizeof(sockaddr_in6);
    } else {
        auto *in4 = reinterpret_cast<sockaddr_in *>(&target);
        in4->sin_family = AF_INET;
        in4->sin_port = htons(53);
        // toIPv4Address() gives host byte order, while the IPv6 bytes above are already in network
        // order.
        in4->sin_addr.s_addr = htonl(address.toIPv4Address());
        length = sizeof(sockaddr_in);
    }
    QString source = QStringLiteral("none");
    sockaddr_storage local{};
    socklen_t localLength = sizeof(local);
    // connect() makes the kernel pick a route and a local address, which getsockname() reads back.
    // Without a route it fails and "none" stands.
    if (::connect(fd, reinterpret_cast<sockaddr *>(&target), length) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localLength) == 0)
        source = QHostAddress(reinterpret_cast<sockaddr *>(&local)).toString();
    ::close(fd);
    return source;
}

} // namespace

NetworkWatch::NetworkWatch(Fingerprint fingerprint, std::chrono::milliseconds interval, QObject *parent)
    : QObject(parent), m_fingerprint(std::move(fingerprint))
{
    // Read before the timer starts, so the network found at startup is not reported as a change.
    m_last = m_fingerprint();
    m_timer.setInterval(interval);
    connect(&m_timer, &QTimer::timeout, this, &NetworkWatch::check);
    m_timer.start();
}

QString NetworkWatch::routeFingerprint()
{
    // Any address on the internet will do: the route is looked up, nothing is sent.
    static const QHostAddress v4(QStringLiteral("9.9.9.9"));
    static const QHostAddress v6(QStringLiteral("2620:fe::fe"));
    return QStringLiteral("v4 %1 v6 %2").arg(sourceTowards(v4), sourceTowards(v6));
}

NetworkWatch::Fingerprint NetworkWatch::fromFile(const QString &path)
{
    // The path is captured by value, as the function outlives this call. A file that cannot be
    // opened reads as empty, and trimming keeps a final newline from counting as a change.
    return [path] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
    };
}

void NetworkWatch::check()
{
    const QString now = m_fingerprint();
    if (now == m_last)
        return;
    m_last = now;
    emit changed();
}

} // namespace halyard::engine
