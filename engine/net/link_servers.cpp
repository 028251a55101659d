/*
 * Asks systemd-resolved over D-Bus for its DNS servers and turns the per-link entries into
 * addresses and ports. The coroutine is suspended while the call is out. A missing bus, an error
 * reply, a timeout or an unexpected type all end in an empty list, so the caller cannot tell them
 * from a machine without servers. Entries keep resolved's order, duplicates included.
 */
#include "net/link_servers.h"

#include <QCoroDBusPendingCall>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QtEndian>

#include <sys/socket.h>

namespace halyard::engine {

namespace {

// Far more than any machine configures; the rest is not read.
constexpr int maxEntries = 256;

} // namespace

// The address is taken by value because a coroutine's reference parameter could dangle once it is
// suspended.
QCoro::Task<QList<PlainServer>> readLinkServers(QString busAddress, std::chrono::milliseconds timeout)
{
    QList<PlainServer> servers;
    const QDBusConnection bus = busAddress.isEmpty()
                                    ? QDBusConnection::systemBus()
                                    : QDBusConnection::connectToBus(busAddress, QStringLiteral("halyard-engine-links"));
    if (!bus.isConnected())
        co_return servers;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.resolve1"), QStringLiteral("/org/freedesktop/resolve1"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call.setArguments({QStringLiteral("org.freedesktop.resolve1.Manager"), QStringLiteral("DNSEx")});
    // Never start resolved for this: a name nobody owns is no answer.
    call.setAutoStartService(false);
    const QDBusMessage reply = co_await bus.asyncCall(call, int(timeout.count()));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return servers;
    const QVariant value = reply.arguments().constFirst().value<QDBusVariant>().variant();
    if (value.userType() != qMetaTypeId<QDBusArgument>())
        co_return servers;
    const QDBusArgument argument = value.value<QDBusArgument>();
    // The reads below follow exactly this shape: interface index, family, address bytes, port,
    // name.
    if (argument.currentSignature() != QLatin1String("a(iiayqs)"))
        co_return servers;
    argument.beginArray();
    for (int seen = 0; !argument.atEnd() && seen < maxEntries; ++seen) {
        int ifindex = 0;
        int family = 0;
        QByteArray bytes;
        quint16 port = 0;
        QString name;
        argument.beginStructure();
        argument >> ifindex >> family >> bytes >> port >> name;
        argument.endStructure();
        QHostAddress address;
        // The size must fit the family, since the conversions read a fixed 4 or 16 bytes;
        // otherwise the address stays null and is skipped. The bytes 192, 168, 1, 1 become
        // 0xC0A80101.
        if (family == AF_INET && bytes.size() == 4)
            address = QHostAddress(qFromBigEndian<quint32>(bytes.constData()));
        else if (family == AF_INET6 && bytes.size() == 16)
            address = QHostAddress(reinterpret_cast<const quint8 *>(bytes.constData()));
        if (ifindex == 0 || address.isNull() || address.isLoopback())
            continue;
        // Port 0 means that none was given, so the standard DNS port is filled in.
        servers.append(PlainServer{address, port == 0 ? quint16(53) : port});
    }
    argument.endArray();
    co_return servers;
}

} // namespace halyard::engine
