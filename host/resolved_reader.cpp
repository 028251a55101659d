#include "resolved_reader.h"

#include <QCoroDBusPendingCall>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QFile>
#include <QtEndian>

#include <sys/socket.h>

#include <atomic>
#include <optional>

namespace halyard::host {
namespace {

const QString kService = QStringLiteral("org.freedesktop.resolve1");
const QString kPath = QStringLiteral("/org/freedesktop/resolve1");
const QString kManager = QStringLiteral("org.freedesktop.resolve1.Manager");

// Far more than any machine configures; past this the list is not ours.
constexpr int kMaxEntries = 256;
// The kernel's fixed index for the loopback interface.
constexpr int kLoopbackIfindex = 1;
constexpr qint64 kMaxResolvConf = 64 * 1024;

QCoro::Task<std::optional<QDBusMessage>> callWithin(QDBusConnection bus, QDBusMessage message,
                                                    std::chrono::milliseconds timeout)
{
    QDBusPendingCall pending = bus.asyncCall(message, int(timeout.count()));
    const QDBusMessage reply = co_await pending;
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return std::nullopt;
    co_return reply;
}

QDBusMessage busDriverCall(const QString &method, const QVariantList &arguments = {})
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), method);
    message.setArguments(arguments);
    return message;
}

std::optional<QDBusArgument> complexValue(const QVariant &value, const char *signature)
{
    if (value.userType() != qMetaTypeId<QDBusArgument>())
        return std::nullopt;
    QDBusArgument argument = value.value<QDBusArgument>();
    if (argument.currentSignature() != QLatin1String(signature))
        return std::nullopt;
    return argument;
}

QHostAddress addressFrom(int family, const QByteArray &bytes)
{
    if (family == AF_INET && bytes.size() == 4)
        return QHostAddress(qFromBigEndian<quint32>(bytes.constData()));
    if (family == AF_INET6 && bytes.size() == 16)
        return QHostAddress(reinterpret_cast<const quint8 *>(bytes.constData()));
    return QHostAddress(); // a server we cannot name can never be one of ours
}

// DNSEx: a(iiayqs) — link index, address family, address, port, server name.
QList<ResolvedServer> globalServers(const QVariant &value)
{
    QList<ResolvedServer> servers;
    const auto argument = complexValue(value, "a(iiayqs)");
    if (!argument)
        return servers;
    argument->beginArray();
    for (int seen = 0; !argument->atEnd(); ++seen) {
        if (seen == kMaxEntries) {
            servers.append(ResolvedServer{}); // more than we read: not a list we can vouch for
            break;
        }
        int ifindex = 0;
        int family = 0;
        QByteArray bytes;
        ResolvedServer server;
        argument->beginStructure();
        *argument >> ifindex >> family >> bytes >> server.port >> server.serverName;
        argument->endStructure();
        server.address = addressFrom(family, bytes);
        // resolved reports a global server on a loopback address (Halyard's
        // engine) under the loopback link's index, where it binds the socket,
        // and never takes servers for the loopback link itself.
        const bool global = ifindex == 0 || (ifindex == kLoopbackIfindex && server.address.isLoopback());
        if (!global)
            continue; // a single link's server
        servers.append(server);
    }
    argument->endArray();
    return servers;
}

// Domains: a(isb) — link index, domain, route-only.
QList<ResolvedDomain> globalDomains(const QVariant &value)
{
    QList<ResolvedDomain> domains;
    const auto argument = complexValue(value, "a(isb)");
    if (!argument)
        return domains;
    argument->beginArray();
    for (int seen = 0; !argument->atEnd() && seen < kMaxEntries; ++seen) {
        int ifindex = 0;
        ResolvedDomain domain;
        argument->beginStructure();
        *argument >> ifindex >> domain.name >> domain.routeOnly;
        argument->endStructure();
        if (ifindex == 0)
            domains.append(domain);
    }
    argument->endArray();
    return domains;
}

QString textValue(const QVariant &value)
{
    return value.userType() == QMetaType::QString ? value.toString() : QString();
}

// With a resolv.conf resolved does not manage, programs still reach resolved
// when every nameserver listed is its stub listener.
bool resolvConfListsOnlyStub(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = file.read(kMaxResolvConf);
    int nameservers = 0;
    for (const QByteArray &raw : text.split('\n')) {
        const QList<QByteArray> words = raw.simplified().split(' ');
        if (words.size() < 2 || words.front() != "nameserver")
            continue;
        ++nameservers;
        if (words[1] != "127.0.0.53" && words[1] != "127.0.0.54")
            return false;
    }
    return nameservers > 0;
}

QDBusMessage nameHasOwner()
{
    return busDriverCall(QStringLiteral("NameHasOwner"), {kService});
}

QDBusMessage listActivatableNames()
{
    return busDriverCall(QStringLiteral("ListActivatableNames"));
}

ResolvedPresence presenceOfAbsent(const QDBusMessage &activatableNames)
{
    return activatableNames.arguments().front().toStringList().contains(kService) ? ResolvedPresence::stopped
                                                                                  : ResolvedPresence::notInstalled;
}

QDBusMessage getAllProperties()
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("GetAll"));
    message.setArguments({kManager});
    return message;
}

ResolvedSnapshot snapshotOf(const QDBusMessage &getAllReply, const QString &resolvConfPath)
{
    ResolvedSnapshot snapshot;
    const auto map = complexValue(getAllReply.arguments().front(), "a{sv}");
    if (!map)
        return snapshot; // not what resolved sends: nothing we can vouch for
    QVariantMap properties;
    *map >> properties;

    snapshot.presence = ResolvedPresence::running;
    snapshot.dnsOverTls = textValue(properties.value(QStringLiteral("DNSOverTLS")));
    snapshot.globalServers = globalServers(properties.value(QStringLiteral("DNSEx")));
    snapshot.globalDomains = globalDomains(properties.value(QStringLiteral("Domains")));
    snapshot.resolvConfMode = textValue(properties.value(QStringLiteral("ResolvConfMode")));
    static const QStringList kDecided{QStringLiteral("stub"), QStringLiteral("static"), QStringLiteral("uplink"),
                                      QStringLiteral("missing")};
    if (!kDecided.contains(snapshot.resolvConfMode))
        snapshot.resolvConfListsOnlyStub = resolvConfListsOnlyStub(resolvConfPath);
    return snapshot;
}

} // namespace

ResolvedReader::ResolvedReader(ResolvedReaderOptions options) : m_options(std::move(options))
{
    static std::atomic<int> serial{0};
    m_connectionName = QStringLiteral("halyard-resolved-%1").arg(++serial);
}

ResolvedReader::~ResolvedReader()
{
    dropConnection();
}

QDBusConnection ResolvedReader::connection()
{
    QDBusConnection existing(m_connectionName);
    if (existing.isConnected())
        return existing;
    // A bus that went away (or was never there) is tried afresh at every read.
    dropConnection();
    return m_options.busAddress.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SystemBus, m_connectionName)
                                          : QDBusConnection::connectToBus(m_options.busAddress, m_connectionName);
}

void ResolvedReader::dropConnection()
{
    QDBusConnection::disconnectFromBus(m_connectionName);
}

QCoro::Task<ResolvedSnapshot> ResolvedReader::read()
{
    // The messages come from the helpers above; this only decides which
    // question to ask next from the answer to the last.
    ResolvedSnapshot snapshot;
    const QDBusConnection bus = connection();
    if (!bus.isConnected())
        co_return snapshot;
    const std::chrono::milliseconds timeout = m_options.timeout;
    const QString resolvConfPath = m_options.resolvConfPath;

    // Ask the bus, not resolved: a call to resolved would start it.
    const auto owner = co_await callWithin(bus, nameHasOwner(), timeout);
    if (!owner)
        co_return snapshot;
    if (!owner->arguments().front().toBool()) {
        const auto names = co_await callWithin(bus, listActivatableNames(), timeout);
        if (names)
            snapshot.presence = presenceOfAbsent(*names);
        co_return snapshot;
    }
    const auto reply = co_await callWithin(bus, getAllProperties(), timeout);
    if (!reply)
        co_return snapshot; // owned yet silent: restarting, or stuck
    co_return snapshotOf(*reply, resolvConfPath);
}

} // namespace halyard::host
