#pragma once

#include "services/dns_service.h"

#include <QNetworkDatagram>
#include <QObject>
#include <QUdpSocket>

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

// Answers a STUN request with a success and a QUIC packet with a long
// header at once; in `silent` mode it reads and drops, as a network that
// blocks UDP would.
class UdpResponder : public QObject {
public:
    bool silent = false;
    UdpResponder()
    {
        m_socket.bind(QHostAddress::LocalHost, 0);
        connect(&m_socket, &QUdpSocket::readyRead, this, [this] {
            while (m_socket.hasPendingDatagrams()) {
                const auto datagram = m_socket.receiveDatagram();
                if (silent)
                    continue;
                const QByteArray data = datagram.data();
                const QByteArray reply = data.size() == 20 ? QByteArray::fromHex("010100002112a442") + data.mid(8, 12)
                                                           : QByteArray::fromHex("e80000000008");
                m_socket.writeDatagram(reply, datagram.senderAddress(), datagram.senderPort());
            }
        });
    }
    quint16 port() const { return m_socket.localPort(); }

private:
    QUdpSocket m_socket;
};

} // namespace halyard::test
