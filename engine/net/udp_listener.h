#pragma once

#include "forwarder_options.h"
#include "net/query_handler.h"

#include <QObject>
#include <QSocketNotifier>

#include <memory>
#include <sys/socket.h>

namespace halyard::engine {

// The UDP side of the listener: a plain socket read with recvmmsg, many
// datagrams per wake-up, answered from the same pass when the answer is
// already known. Datagrams from anywhere but the loopback are dropped, even
// though the socket is bound to a loopback address only.
class UdpListener : public QObject {
    Q_OBJECT
public:
    // None with `error` set when the address is not a loopback one or
    // cannot be bound.
    static std::unique_ptr<UdpListener> open(const ListenAddress &address, QueryHandler &handler, QString *error);
    ~UdpListener() override;

    quint16 port() const { return m_port; }

private:
    UdpListener(int fd, quint16 port, QueryHandler &handler);
    void readAll();

    int m_fd;
    quint16 m_port;
    QueryHandler &m_handler;
    QSocketNotifier m_notifier;
};

// True for 127.0.0.0/8, ::1 and the IPv4 loopback mapped into IPv6.
bool isLoopback(const sockaddr *address);

} // namespace halyard::engine
