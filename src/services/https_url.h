#pragma once

#include <QString>
#include <QUrl>

namespace halyard {

// A DoH endpoint we can talk to: a valid https URL that names a host.
bool isHttpsUrl(const QUrl &url);

// The one text for an endpoint that is not (shown in the resolver's answer).
QString notHttpsUrlText(const QString &url);

} // namespace halyard
