#pragma once

#include "net/upstream.h"

#include <QHostAddress>
#include <QUdpSocket>

#include <unordered_map>

namespace halyard::engine {

// One of the network's own DNS servers, in plain DNS over UDP: where
// lookups go when the user chose the system's DNS, and in fail-open mode
// when every encrypted upstream failed. Answers count only from the
// server's own address and port, to our own random ID.
class PlainUpstream : public Upstream {
    Q_OBJECT
public:
    PlainUpstream(QHostAddress address, quint16 port, UpstreamSink &sink);

    void send(const PendingQueryPtr &query) override;
    void reset() override;

    static constexpr std::size_t maxInFlight = 4096;

private:
    void read();

    QHostAddress m_address;
    quint16 m_port;
    QUdpSocket m_socket;
    std::unordered_map<std::uint16_t, PendingQueryPtr> m_inFlight;
};

} // namespace halyard::engine
