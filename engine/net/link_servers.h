#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

#include <QCoro/QCoroTask>

#include <chrono>

namespace halyard::engine {

struct PlainServer {
    QHostAddress address;
    quint16 port = 53;
};

// The DNS servers the network gave each link, as systemd-resolved knows
// them (its per-link DNSEx entries): the network's own DNS, for fail-open.
// Global entries are left out: once the system points at the engine, the
// global server is the engine itself. Loopback servers are left out for the
// same reason. Empty when resolved cannot be asked.
QCoro::Task<QList<PlainServer>> readLinkServers(QString busAddress, std::chrono::milliseconds timeout);

} // namespace halyard::engine
