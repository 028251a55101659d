#pragma once

#include "net/upstream.h"

#include <QHostAddress>
#include <QTimer>

#include <memory>
#include <unordered_map>

namespace halyard::engine {

// One of the network's own DNS servers, in plain DNS over UDP: where
// lookups go when the user chose the system's DNS, and in fail-open mode
// when every encrypted upstream failed. Nothing protects these answers but
// what a forger cannot guess (RFC 5452): every query leaves from a socket of
// its own, on a port the kernel picks at random, with a random ID, and the
// socket is connected to the server, so only datagrams from the address and
// port asked reach it. The socket closes with the query.
class PlainUpstream : public Upstream {
    Q_OBJECT
public:
    PlainUpstream(QHostAddress address, quint16 port, UpstreamSink &sink,
                  std::chrono::milliseconds patience = std::chrono::seconds(5));
    ~PlainUpstream() override;

    void send(const PendingQueryPtr &query) override;
    void reset() override;

    // Sockets open at once: each is a file descriptor, and the unit's
    // limit on those is shared with the TCP listener.
    static constexpr std::size_t maxInFlight = 256;

private:
    struct Exchange;

    void read(int fd);
    void close(int fd);
    // Drops what is done or was waited on long enough.
    void sweep();

    QHostAddress m_address;
    quint16 m_port;
    std::chrono::milliseconds m_patience;
    std::unordered_map<int, std::unique_ptr<Exchange>> m_inFlight;
    QTimer m_sweep;
};

} // namespace halyard::engine
