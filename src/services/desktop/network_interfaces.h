#pragma once

#include "models/engine_state.h"

#include <QHostAddress>
#include <QList>
#include <QString>

#include <vector>

namespace halyard {

// One interface as the network description walks it: its name and the
// addresses that count (loopback and link-local ones already left out).
struct ListedInterface {
    QString name;
    QList<QHostAddress> addresses;
};

// The machine's interfaces in the order the system lists them, keeping only
// those with an address that counts. Empty when the system cannot list them.
std::vector<ListedInterface> listNetworkInterfaces();

// What the kernel says an interface is, read under `sysfsRoot` (normally
// "/sys"): wifi for a wireless device, ethernet for a physical Ethernet
// device, unknown for everything virtual (bridges, veth, tunnels, docker...)
// or unreadable. Interface names decide nothing: on Linux "en..." is wired.
TransportType classifyInterface(const QString &sysfsRoot, const QString &name);

// Walks the interfaces in order: any IPv6 address that counts marks IPv6 as
// present; each wireless or Ethernet interface sets the transport, virtual
// ones leave it as it was, so the last physical one decides. No country.
NetworkInfo describeNetwork(const std::vector<ListedInterface> &interfaces, const QString &sysfsRoot);

} // namespace halyard
