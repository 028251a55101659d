/*
 * Decides which URLs count as DoH endpoints; one without a host is refused even if it parses.
 */
#include "services/https_url.h"

namespace halyard {

bool isHttpsUrl(const QUrl &url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

QString notHttpsUrlText(const QString &url)
{
    return QStringLiteral("invalid DoH URL: %1").arg(url);
}

} // namespace halyard
