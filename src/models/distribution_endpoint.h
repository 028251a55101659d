#pragma once

#include <QString>

namespace halyard {

// The product's own web service: the diagnostics probe it and the update
// service asks it whether blocklist table updates are offered. On Linux the
// lists come straight from their publishers (each catalogue entry's
// download_url), not through this service, so every build offers updates
// whether or not a probe service is deployed.
//
// The base URL is a build setting (HALYARD_DISTRIBUTION_URL), empty unless a
// probe service was deployed: a build must not send its probes to a host that
// does not exist and then read the silence as interference.
struct DistributionEndpoint {
    QString baseUrl; // an HTTPS origin without a trailing "/"; empty: not configured
    // Whether blocklist tables are downloaded and listed as installed. A
    // default-built endpoint (tests) says no; configured() says yes.
    bool updatesEnabled = false;

    // The endpoint this build was configured with.
    static DistributionEndpoint configured();

    bool isConfigured() const { return !baseUrl.isEmpty(); }
    QString probeHostname() const;
    // The TLS probe's port: the origin's own, 443 when it names none.
    quint16 tlsPort() const;
    QString reachability() const { return baseUrl + QStringLiteral("/probe/reachability"); }
    QString where() const { return baseUrl + QStringLiteral("/probe/where"); }
    QString generate204() const { return baseUrl + QStringLiteral("/probe/generate_204"); }
    // "https://…" becomes "wss://…" (and "http" "ws"), then "/probe/ws".
    QString websocketUrl() const;
};

} // namespace halyard
