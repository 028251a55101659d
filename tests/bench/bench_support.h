#pragma once

// Small pieces the engine benchmarks share.

#include "services/dns_wire.h"

#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QString>
#include <QUdpSocket>

#include <algorithm>

namespace bench {

inline bool writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// True when a plain DNS query to 127.0.0.1:port gets an answer with addresses.
inline bool answersUdp(quint16 port, int ms)
{
    QUdpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    socket.write(halyard::DnsWire::encodeQuery(QStringLiteral("a.halyard.test")));
    if (!socket.waitForReadyRead(ms))
        return false;
    QByteArray reply(4096, '\0');
    reply.resize(std::max<qint64>(0, socket.read(reply.data(), reply.size())));
    return !halyard::DnsWire::parseAnswers(reply).isEmpty();
}

} // namespace bench
