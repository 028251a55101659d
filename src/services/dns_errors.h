#pragma once

#include <QString>

#include <stdexcept>

namespace halyard {

// The one text every wait that ran out of time reports, thrown or as a result.
inline QString timeoutText()
{
    return QStringLiteral("timeout");
}

// A wait that ran out of time. Callers turn it into the answer timeoutText().
class DnsTimeout : public std::runtime_error {
public:
    DnsTimeout() : std::runtime_error("timeout") {}
};

// Any other failure on the way (refused, TLS, protocol); what() is the text
// the user sees (shortened by the caller).
class DnsTransportError : public std::runtime_error {
public:
    explicit DnsTransportError(const QString &text) : std::runtime_error(text.toStdString()) {}
};

} // namespace halyard
