#pragma once

#include "services/trust_anchors.h"

#include <QHostAddress>
#include <QList>
#include <QString>

#include <chrono>
#include <cstddef>
#include <vector>

namespace halyard::engine {

// A host and port to be reached at another address and port instead, as
// curl's --connect-to: the name is still the one the certificate must carry.
struct ConnectTo {
    QString host;
    quint16 port = 0;
    QString address;
    quint16 toPort = 0;
};

// What one TCP client may hold of the listener. Tests shorten the times;
// production never changes any of it.
struct TcpLimits {
    int maxConnections = 256;
    // Connections one client address keeps once the listener is full: a
    // newcomer from an address holding fewer takes the slot of the least
    // active connection of the address holding the most.
    int fairShare = 16;
    int maxOutstanding = 128;
    // Answers not yet taken by the client: past the first, reading stops
    // until it drains (writing paces reading); past the second the client
    // is not reading at all and the connection goes.
    std::size_t pauseReadingAt = 16 * 1024;
    std::size_t closeAt = 256 * 1024;
    // No query and no answer taken for this long: closed. Shorter while
    // the listener is more than half full.
    std::chrono::milliseconds idle{10000};
    std::chrono::milliseconds busyIdle{2000};
    // However busy it keeps itself, a connection takes no new query after
    // this; it is closed once its answers are out. A client that trickles
    // a query now and then cannot hold a slot for ever.
    std::chrono::milliseconds lifetime{120000};
};

struct ListenAddress {
    QHostAddress address;
    quint16 port = 0;
};

// How the engine runs, from its command line; the configuration the app
// hands over is separate and changes while it runs.
struct ForwarderOptions {
    std::vector<ListenAddress> listen;
    TrustAnchors anchors;             // added to the system's, never replacing them
    std::vector<ConnectTo> connectTo; // pinned routes; their hosts are never looked up
    // The network's own servers for fail-open; empty: asked from
    // systemd-resolved's per-link servers each time they are needed.
    QStringList linkServers;

    // How long an upstream may stay silent on a query before the next one is
    // tried. Tests shorten it; production never changes it.
    std::chrono::milliseconds upstreamTimeout{2500};
    TcpLimits tcp;
};

} // namespace halyard::engine
