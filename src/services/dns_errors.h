#pragma once

#include <QString>

#include <stdexcept>

namespace halyard {

// A wait that ran out of time. Callers turn it into the answer "timeout".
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
