#pragma once

#include "services/dns_service.h"

#include <QNetworkDatagram>
#include <QObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>

#include <functional>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace halyard::test {

// The system resolver as a test network has it: only the name the DNS test
// asks for resolves, so nothing leaves the machine.
class OnlyTestName : public SystemResolver {
public:
    QCoro::Task<QStringList> lookup(QString name, std::chrono::milliseconds) override
    {
        co_return name == DnsService::testName ? QStringList{QStringLiteral("1.1.1.1")} : QStringList{};
    }
};

// A loopback port nothing listens on: connections to it are refused at once.
inline quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// Accepts every TCP connection and never says a word.
class SilentTcp : public QTcpServer {
public:
    SilentTcp()
    {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (auto *socket = nextPendingConnection())
                socket->setParent(this);
        });
    }
};

// A UDP socket on 127.0.0.1 that notes every datagram and answers it with
// what its script makes of it; without a script it reads and drops, as a
// network that blocks UDP would.
class UdpPeer : public QObject {
public:
    std::function<QList<QByteArray>(const QByteArray &)> script;
    QList<QByteArray> received;

    UdpPeer()
    {
        m_socket.bind(QHostAddress::LocalHost, 0);
        connect(&m_socket, &QUdpSocket::readyRead, this, [this] {
            while (m_socket.hasPendingDatagrams()) {
                const auto datagram = m_socket.receiveDatagram();
                received << datagram.data();
                if (script)
                    for (const auto &reply : script(datagram.data()))
                        m_socket.writeDatagram(reply, datagram.senderAddress(), datagram.senderPort());
            }
        });
    }
    quint16 port() const { return m_socket.localPort(); }

private:
    QUdpSocket m_socket;
};

// Answers a STUN request with a success and a QUIC packet with a long
// header at once; in `silent` mode it reads and drops.
class UdpResponder : public UdpPeer {
public:
    bool silent = false;
    UdpResponder()
    {
        script = [this](const QByteArray &data) -> QList<QByteArray> {
            if (silent)
                return {};
            return {data.size() == 20 ? QByteArray::fromHex("010100002112a442") + data.mid(8, 12)
                                      : QByteArray::fromHex("e80000000008")};
        };
    }
};

// A listener with a backlog of 0, filled by one connection that is never
// accepted: the kernel drops every further attempt, so a connect hangs
// until the caller's own limit, as it does towards a host that drops SYNs.
// port() is 0 when the queue could not be filled.
class FullBacklog {
public:
    FullBacklog()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), size) != 0 ||
            ::listen(m_listener, 0) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &size) != 0)
            return;
        m_filler = ::socket(AF_INET, SOCK_STREAM, 0);
        if (m_filler < 0 || ::connect(m_filler, reinterpret_cast<sockaddr *>(&address), size) != 0)
            return;
        // The filler's connect can return before the listener has queued it.
        if (QTest::qWaitFor([this] { return queueIsFull(); }, 5000))
            m_port = ntohs(address.sin_port);
    }
    ~FullBacklog()
    {
        if (m_filler >= 0)
            ::close(m_filler);
        if (m_listener >= 0)
            ::close(m_listener);
    }
    FullBacklog(const FullBacklog &) = delete;
    FullBacklog &operator=(const FullBacklog &) = delete;

    quint16 port() const { return m_port; }

private:
    // For a listener, Linux reports the accept queue's length and limit here.
    bool queueIsFull() const
    {
        tcp_info info{};
        socklen_t size = sizeof info;
        return ::getsockopt(m_listener, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
               info.tcpi_unacked > info.tcpi_sacked;
    }

    int m_listener = -1;
    int m_filler = -1;
    quint16 m_port = 0;
};

} // namespace halyard::test
