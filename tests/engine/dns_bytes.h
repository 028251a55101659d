/*
 * Writes DNS queries byte by byte and reads back the few header fields the tests check. dnsQuery
 * appends a 12-byte header, one question and, on request, an empty OPT record, so the OPT is last
 * and tests can patch it by offsets from the end. Numbers go out and come in high byte first. The
 * flag readers accept short messages, while read16 and read32 need their bytes to be there.
 */
#pragma once

// DNS messages built by hand for the engine's tests: what a stub sends, and
// answers shaped as a resolver would send them.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>

namespace halyard::test {

inline void put16(std::string &out, std::uint16_t value)
{
    out.push_back(char(value >> 8));
    out.push_back(char(value & 0xff));
}

inline void put32(std::string &out, std::uint32_t value)
{
    put16(out, std::uint16_t(value >> 16));
    put16(out, std::uint16_t(value & 0xffff));
}

inline std::string wireName(const QString &name)
{
    std::string out;
    // Empty parts are skipped, so a trailing dot changes nothing; "a.b" becomes 1 a 1 b 0.
    for (const QString &label : name.split(QLatin1Char('.'), Qt::SkipEmptyParts)) {
        const QByteArray bytes = label.toLatin1();
        out.push_back(char(bytes.size()));
        out.append(bytes.constData(), std::size_t(bytes.size()));
    }
    out.push_back('\0');
    return out;
}

struct QueryShape {
    std::uint16_t id = 0x4242;
    std::uint16_t type = 1;
    bool edns = false;
    bool dnssecOk = false;
    std::uint16_t udpSize = 1232;
};

inline std::string dnsQuery(const QString &name, QueryShape shape = {})
{
    std::string out;
    put16(out, shape.id);
    put16(out, 0x0100); // RD
    put16(out, 1);
    put16(out, 0);
    put16(out, 0);
    put16(out, shape.edns ? 1 : 0);
    out += wireName(name);
    put16(out, shape.type);
    put16(out, 1);
    if (shape.edns) {
        out.push_back('\0');
        put16(out, 41);
        put16(out, shape.udpSize);
        // This field sits in the TTL's place: extended RCODE, version, then flags, of which 0x8000
        // is DO.
        put32(out, shape.dnssecOk ? 0x8000 : 0);
        put16(out, 0);
    }
    return out;
}

inline std::uint16_t read16(const std::string &bytes, std::size_t at)
{
    return std::uint16_t((std::uint8_t(bytes[at]) << 8) | std::uint8_t(bytes[at + 1]));
}

inline std::uint32_t read32(const std::string &bytes, std::size_t at)
{
    return (std::uint32_t(read16(bytes, at)) << 16) | read16(bytes, at + 2);
}

inline int rcodeOf(const std::string &message)
{
    return message.size() >= 4 ? message[3] & 0xf : -1;
}

inline bool truncatedFlag(const std::string &message)
{
    return message.size() >= 4 && (std::uint8_t(message[2]) & 0x02);
}

} // namespace halyard::test
