#include "services/dns_wire.h"

namespace halyard {

namespace {

void putU16(QByteArray &out, quint16 value)
{
    out.append(char(value >> 8));
    out.append(char(value & 0xff));
}

quint16 readU16(const QByteArray &message, int offset)
{
    return quint16((quint8(message[offset]) << 8) | quint8(message[offset + 1]));
}

// Upper bound on length bytes read for one name: a name of 255 bytes has at
// most 128 labels, so anything longer is a loop or garbage.
constexpr int kMaxNameSteps = 128;

} // namespace

QByteArray DnsWire::encodeQuery(const QString &name)
{
    QByteArray out;
    out.reserve(12 + name.size() + 6);
    putU16(out, queryId);
    putU16(out, 0x0100); // standard query, recursion desired
    putU16(out, 1);      // QDCOUNT
    putU16(out, 0);
    putU16(out, 0);
    putU16(out, 0);
    const auto labels = name.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    for (const auto &label : labels) {
        const QByteArray bytes = label.toUtf8();
        if (bytes.size() > 63)
            throw DnsFormatError("DNS label longer than 63 bytes");
        out.append(char(bytes.size()));
        out.append(bytes);
    }
    out.append('\0');
    putU16(out, 1); // QTYPE A
    putU16(out, 1); // QCLASS IN
    return out;
}

int DnsWire::skipName(const QByteArray &message, int offset)
{
    const qsizetype length = message.size();
    if (offset < 0)
        return -1;
    qsizetype pos = offset;
    int steps = 0;
    while (true) {
        if (pos >= length)
            return -1;
        if (steps > kMaxNameSteps)
            return -1;
        ++steps;
        const quint8 b = quint8(message[pos]);
        if (b == 0)
            return int(pos + 1);
        if ((b & 0xC0) == 0xC0) {
            if (pos + 2 > length)
                return -1;
            return int(pos + 2);
        }
        pos += qsizetype(b) + 1;
    }
}

QString DnsWire::formatIpv6(const QByteArray &bytes)
{
    QStringList groups;
    for (int i = 0; i + 1 < bytes.size() && groups.size() < 8; i += 2) {
        groups.append(QString::number(readU16(bytes, i), 16));
    }
    return groups.join(QLatin1Char(':'));
}

QStringList DnsWire::parseAnswers(const QByteArray &message)
{
    QStringList addresses;
    const int length = int(message.size());
    if (length < 12)
        return addresses;
    const int qdCount = readU16(message, 4);
    const int anCount = readU16(message, 6);
    int offset = 12;
    for (int i = 0; i < qdCount; ++i) {
        offset = skipName(message, offset);
        if (offset < 0)
            return {};
        offset += 4;
        if (offset > length)
            return {};
    }
    for (int i = 0; i < anCount; ++i) {
        const int nameEnd = skipName(message, offset);
        if (nameEnd < 0)
            break;
        if (nameEnd + 10 > length)
            break;
        const int type = readU16(message, nameEnd);
        const int rdLength = readU16(message, nameEnd + 8);
        const int rdStart = nameEnd + 10;
        if (rdStart + rdLength > length)
            break;
        if (type == 1 && rdLength == 4) {
            addresses.append(QStringLiteral("%1.%2.%3.%4")
                                 .arg(quint8(message[rdStart]))
                                 .arg(quint8(message[rdStart + 1]))
                                 .arg(quint8(message[rdStart + 2]))
                                 .arg(quint8(message[rdStart + 3])));
        } else if (type == 28 && rdLength == 16) {
            addresses.append(formatIpv6(message.mid(rdStart, 16)));
        }
        offset = rdStart + rdLength;
    }
    return addresses;
}

} // namespace halyard
