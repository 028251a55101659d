#include "services/desktop/network_interfaces.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkInterface>

namespace halyard {
namespace {

// ARPHRD_ETHER in include/uapi/linux/if_arp.h: what the kernel writes to
// "type" for Ethernet-framed devices (wireless ones included).
constexpr int kArphrdEther = 1;

bool counts(const QHostAddress &address)
{
    return !address.isNull() && !address.isLoopback() && !address.isLinkLocal();
}

} // namespace

std::vector<ListedInterface> listNetworkInterfaces()
{
    std::vector<ListedInterface> listed;
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces()) {
        ListedInterface entry{interface.name(), {}};
        for (const QNetworkAddressEntry &address : interface.addressEntries()) {
            if (counts(address.ip()))
                entry.addresses.push_back(address.ip());
        }
        if (!entry.addresses.isEmpty())
            listed.push_back(std::move(entry));
    }
    return listed;
}

TransportType classifyInterface(const QString &sysfsRoot, const QString &name)
{
    // Kernel names never hold a slash; one that does is not a name to look up.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") || name == QLatin1String(".."))
        return TransportType::unknown;

    const QString base = sysfsRoot + QStringLiteral("/class/net/") + name;
    if (QFileInfo::exists(base + QStringLiteral("/wireless")) || QFileInfo::exists(base + QStringLiteral("/phy80211")))
        return TransportType::wifi;

    // Virtual devices (bridges, veth pairs, tunnels, docker's) have no
    // underlying hardware, so no "device" link.
    if (!QFileInfo::exists(base + QStringLiteral("/device")))
        return TransportType::unknown;

    QFile type(base + QStringLiteral("/type"));
    if (!type.open(QIODevice::ReadOnly))
        return TransportType::unknown;
    bool ok = false;
    const int arpType = type.read(16).trimmed().toInt(&ok);
    return (ok && arpType == kArphrdEther) ? TransportType::ethernet : TransportType::unknown;
}

NetworkInfo describeNetwork(const std::vector<ListedInterface> &interfaces, const QString &sysfsRoot)
{
    NetworkInfo info;
    for (const ListedInterface &interface : interfaces) {
        for (const QHostAddress &address : interface.addresses) {
            if (address.protocol() == QAbstractSocket::IPv6Protocol && counts(address))
                info.hasIpv6 = true;
        }
        const TransportType kind = classifyInterface(sysfsRoot, interface.name);
        if (kind != TransportType::unknown)
            info.transport = kind;
    }
    return info;
}

} // namespace halyard
