#include "models/distribution_endpoint.h"

#include <QUrl>

#ifndef HALYARD_DISTRIBUTION_URL
#error "HALYARD_DISTRIBUTION_URL comes from the build (empty when no probe service is deployed)"
#endif

namespace halyard {

DistributionEndpoint DistributionEndpoint::configured()
{
    return DistributionEndpoint{QStringLiteral(HALYARD_DISTRIBUTION_URL), true};
}

QString DistributionEndpoint::probeHostname() const
{
    return QUrl(baseUrl).host();
}

quint16 DistributionEndpoint::tlsPort() const
{
    return quint16(QUrl(baseUrl).port(443));
}

QString DistributionEndpoint::websocketUrl() const
{
    QString url = baseUrl;
    if (url.startsWith(QStringLiteral("http")))
        url.replace(0, 4, QStringLiteral("ws"));
    return QUrl(url + QStringLiteral("/probe/ws")).toString(QUrl::NormalizePathSegments);
}

} // namespace halyard
