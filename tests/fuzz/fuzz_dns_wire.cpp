// The DNS message reader on answers from anywhere, and the question we
// write read back by it.

#include "fuzz_check.h"
#include "services/dns_wire.h"

#include <QHostAddress>

#include <cstdint>

using halyard::DnsFormatError;
using halyard::DnsWire;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray message(reinterpret_cast<const char *>(data), qsizetype(size));

    const QStringList addresses = DnsWire::parseAnswers(message);
    const int answerCount = size >= 12 ? (data[6] << 8) | data[7] : 0;
    FUZZ_CHECK(addresses.size() <= answerCount, "more addresses than answer records");
    for (const QString &address : addresses) {
        const QHostAddress parsed(address);
        FUZZ_CHECK(parsed.protocol() == QAbstractSocket::IPv4Protocol ||
                       parsed.protocol() == QAbstractSocket::IPv6Protocol,
                   "an address that is not one");
    }

    // Names anywhere in the message: the end is past the start and inside.
    for (int offset : {0, 12, int(size / 2), int(size) - 1, int(size)}) {
        const int end = DnsWire::skipName(message, offset);
        FUZZ_CHECK(end == -1 || (end > offset && end <= int(size)), "a name ends outside the message");
    }

    // The same bytes as a name to ask for: whatever we write, our reader
    // skips exactly the question and finds no answer in it.
    if (size <= 512) {
        try {
            const QByteArray query = DnsWire::encodeQuery(QString::fromUtf8(message));
            FUZZ_CHECK(DnsWire::skipName(query, 12) == int(query.size()) - 4, "our question is not read back whole");
            FUZZ_CHECK(DnsWire::parseAnswers(query).isEmpty(), "our question reads as an answer");
        } catch (const DnsFormatError &) {
        }
    }
    return 0;
}
