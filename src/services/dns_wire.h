#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace halyard {

// Raised by encodeQuery for a name that cannot be written as a DNS message.
class DnsFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The little of RFC 1035 we need: one fixed query shape (A, IN, RD set, no
// EDNS) and a reader that pulls A/AAAA addresses out of an answer section.
// Everything a response carries is hostile; the reader checks every offset
// against the message length before it reads.
struct DnsWire {
    static constexpr quint16 queryId = 0x1234;

    // Throws DnsFormatError("DNS label longer than 63 bytes").
    static QByteArray encodeQuery(const QString &name);
    // Addresses of the A and AAAA answers in message order; never throws.
    static QStringList parseAnswers(const QByteArray &message);
    // Offset just past the name at `offset`, or -1 when it is malformed.
    // Compression pointers end the name; they are never followed.
    static int skipName(const QByteArray &message, int offset);
    // Eight lowercase hex groups without leading zeros and without "::".
    static QString formatIpv6(const QByteArray &bytes);
};

} // namespace halyard
