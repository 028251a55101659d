#include "net/plain_upstream.h"

#include <QNetworkDatagram>
#include <QRandomGenerator>

namespace halyard::engine {

PlainUpstream::PlainUpstream(QHostAddress address, quint16 port, UpstreamSink &sink)
    : Upstream(QStringLiteral("plain:%1:%2").arg(address.toString()).arg(port), sink), m_address(std::move(address)),
      m_port(port)
{
    connect(&m_socket, &QUdpSocket::readyRead, this, &PlainUpstream::read);
}

void PlainUpstream::send(const PendingQueryPtr &query)
{
    if (m_socket.state() != QAbstractSocket::BoundState) {
        const QHostAddress any =
            m_address.protocol() == QAbstractSocket::IPv6Protocol ? QHostAddress::AnyIPv6 : QHostAddress::AnyIPv4;
        if (!m_socket.bind(any, 0)) {
            m_sink.failed(query, *this);
            return;
        }
    }
    if (m_inFlight.size() >= maxInFlight) {
        // Forget queries already answered elsewhere before giving up.
        std::erase_if(m_inFlight, [](const auto &entry) { return entry.second->done; });
        if (m_inFlight.size() >= maxInFlight) {
            m_sink.failed(query, *this);
            return;
        }
    }
    std::uint16_t id = 0;
    do {
        id = std::uint16_t(QRandomGenerator::global()->generate());
    } while (m_inFlight.count(id));
    m_inFlight.emplace(id, query);
    const std::string message = withId(query->message, id);
    m_socket.writeDatagram(message.data(), qint64(message.size()), m_address, m_port);
}

void PlainUpstream::reset()
{
    auto inFlight = std::exchange(m_inFlight, {});
    m_socket.close();
    for (auto &[id, query] : inFlight)
        m_sink.failed(query, *this);
}

void PlainUpstream::read()
{
    while (m_socket.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket.receiveDatagram(maxMessageSize);
        if (datagram.senderAddress() != m_address || datagram.senderPort() != m_port)
            continue;
        const QByteArray data = datagram.data();
        std::string message(data.constData(), std::size_t(data.size()));
        const auto found = m_inFlight.find(messageId(message));
        if (found == m_inFlight.end())
            continue;
        PendingQueryPtr query = std::move(found->second);
        m_inFlight.erase(found);
        if (!query->done)
            m_sink.answered(query, *this, std::move(message));
    }
}

} // namespace halyard::engine
