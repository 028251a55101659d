#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

namespace halyard::host {

// Whether systemd-resolved can be asked at all.
enum class ResolvedPresence {
    running,      // it owns its bus name and answered
    stopped,      // installed (its bus name can be started) but not running
    notInstalled, // the bus knows no such service
    unreachable,  // no system bus, or resolved did not answer in time
};

// One DNS server resolved uses system-wide.
struct ResolvedServer {
    QHostAddress address;
    quint16 port = 0;   // 0: the protocol's default
    QString serverName; // the name the TLS certificate is checked against
};

// One routing or search domain resolved uses system-wide.
struct ResolvedDomain {
    QString name;
    bool routeOnly = false;
};

// What systemd-resolved reports about its global settings, as read over
// D-Bus without privilege. Servers and domains of single network links are
// left out: only the global ones say where every lookup goes.
struct ResolvedSnapshot {
    ResolvedPresence presence = ResolvedPresence::unreachable;
    QString dnsOverTls;                  // "yes", "opportunistic", "no"; empty when not reported
    QList<ResolvedServer> globalServers; // only read when running
    QList<ResolvedDomain> globalDomains;
    QString resolvConfMode; // "stub", "static", "uplink", "foreign", "missing"; empty when not reported
    // With a "foreign" /etc/resolv.conf: whether every nameserver it lists
    // is resolved's own stub listener.
    bool resolvConfListsOnlyStub = false;
};

} // namespace halyard::host
