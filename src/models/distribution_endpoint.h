#pragma once

#include <QString>

namespace halyard {

// The product's own web service: the diagnostics probe it and the update
// service asks it whether blocklist table updates are offered. This build
// offers no table updates; the probe addresses join when the diagnostics do.
struct DistributionEndpoint {
    QString baseUrl; // an HTTPS origin without a trailing "/"; empty: not configured
    bool updatesEnabled = false;
};

} // namespace halyard
