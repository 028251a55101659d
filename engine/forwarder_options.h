#pragma once

#include "services/trust_anchors.h"

#include <QHostAddress>
#include <QList>
#include <QString>

#include <chrono>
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
};

} // namespace halyard::engine
