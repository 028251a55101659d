/*
 * Receives the datagrams a program sends to its service manager, so a test can look at them. The
 * constructor binds the socket, and bound() tells if that worked; variable() gives the name to
 * hand to the sender. drain() returns what is new and adds it to the history that heard() returns.
 */
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace halyard::engine::test {

// The service manager's end: a bound AF_UNIX datagram socket.
class NotifyListener {
public:
    // `name` starting with '@' is an abstract socket, as systemd passes it.
    explicit NotifyListener(const QByteArray &name) : m_name(name)
    {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        // An abstract name counts by its exact length, its first byte turned to zero below; a path
        // also counts its closing zero.
        socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(name.size()));
        if (name.startsWith('@'))
            address.sun_path[0] = '\0';
        else
            ++length;
        m_bound = ::bind(m_fd, reinterpret_cast<const sockaddr *>(&address), length) == 0;
    }
    ~NotifyListener() { ::close(m_fd); }

    bool bound() const { return m_bound; }
    QString variable() const { return QString::fromLocal8Bit(m_name); }

    // Every datagram that arrived so far, one message each.
    QList<QByteArray> drain()
    {
        QList<QByteArray> messages;
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
            // The socket does not block, so an empty queue ends the loop; a zero-length datagram
            // is still a message.
            if (got < 0)
                break;
            messages.append(QByteArray(buffer, got));
            m_heard.append(messages.last());
        }
        return messages;
    }
    const QList<QByteArray> &heard()
    {
        drain();
        return m_heard;
    }

private:
    QByteArray m_name;
    int m_fd = -1;
    bool m_bound = false;
    QList<QByteArray> m_heard;
};

} // namespace halyard::engine::test
