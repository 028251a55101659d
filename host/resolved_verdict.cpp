#include "resolved_verdict.h"

#include "dot_resolvers.h"
#include "engine_service.h"

#include <QSet>

namespace halyard::host {
namespace {

constexpr quint16 kDotPort = 853;

bool routesEveryDomain(const QList<ResolvedDomain> &domains)
{
    for (const ResolvedDomain &domain : domains)
        if (domain.routeOnly && domain.name == QLatin1String("."))
            return true;
    return false;
}

// Saved addresses in one spelling ("2620:fe::fe", never "2620:00fe::00fe");
// none when one of them is not an address at all.
std::optional<QSet<QString>> normalised(const QStringList &servers)
{
    QSet<QString> set;
    for (const QString &text : servers) {
        const QHostAddress address(text);
        if (address.isNull())
            return std::nullopt;
        set.insert(address.toString());
    }
    return set;
}

bool serversAreOurs(const QList<ResolvedServer> &servers, const QStringList &saved, const QString &dotHost)
{
    const auto wanted = normalised(saved);
    if (!wanted || wanted->isEmpty())
        return false;
    QSet<QString> seen;
    for (const ResolvedServer &server : servers) {
        if (server.address.isNull() || (server.port != 0 && server.port != kDotPort) ||
            server.serverName.compare(dotHost, Qt::CaseInsensitive) != 0)
            return false;
        seen.insert(server.address.toString());
    }
    return seen == *wanted;
}

// The engine's address and nothing else, on port 53, as plain DNS: the hop
// never leaves the machine, and a TLS name would make resolved try DoT to it.
bool serversAreTheEngine(const QList<ResolvedServer> &servers)
{
    static const QHostAddress engine(
        QString::fromLatin1(dnshelper::kEngineAddress.data(), qsizetype(dnshelper::kEngineAddress.size())));
    if (servers.isEmpty())
        return false;
    for (const ResolvedServer &server : servers)
        if (server.address != engine || (server.port != 0 && server.port != 53) || !server.serverName.isEmpty())
            return false;
    return true;
}

bool programsAskResolved(const ResolvedSnapshot &snapshot)
{
    const QString &mode = snapshot.resolvConfMode;
    if (mode == QLatin1String("stub") || mode == QLatin1String("static"))
        return true;
    // "uplink" lists the network's own servers; "missing" lists none.
    if (mode == QLatin1String("uplink") || mode == QLatin1String("missing"))
        return false;
    return snapshot.resolvConfListsOnlyStub;
}

} // namespace

ResolvedVerdict judgeResolved(const ResolvedSnapshot &snapshot, const std::optional<DohSettings> &saved)
{
    switch (snapshot.presence) {
    case ResolvedPresence::notInstalled: return ResolvedVerdict::notInstalled;
    case ResolvedPresence::stopped: return ResolvedVerdict::stopped;
    case ResolvedPresence::unreachable: return ResolvedVerdict::unreachable;
    case ResolvedPresence::running: break;
    }
    if (!saved)
        return ResolvedVerdict::notInForce;
    if (saved->throughEngine) {
        // "yes" would have resolved ask the engine for TLS, which it does not
        // speak; "opportunistic" falls back to plain on the loopback hop.
        if (snapshot.dnsOverTls == QLatin1String("yes") || !routesEveryDomain(snapshot.globalDomains) ||
            !serversAreTheEngine(snapshot.globalServers))
            return ResolvedVerdict::notInForce;
        return programsAskResolved(snapshot) ? ResolvedVerdict::enabled : ResolvedVerdict::bypassed;
    }
    QString dotHost = saved->dotHost;
    if (dotHost.isEmpty()) {
        const auto *resolver = dnshelper::findDotResolver(saved->serverUrl.toStdString());
        if (!resolver)
            return ResolvedVerdict::notInForce;
        dotHost = QString::fromUtf8(resolver->dotHost.data(), qsizetype(resolver->dotHost.size()));
    }
    if (snapshot.dnsOverTls != QLatin1String("yes") || !routesEveryDomain(snapshot.globalDomains) ||
        !serversAreOurs(snapshot.globalServers, saved->servers, dotHost))
        return ResolvedVerdict::notInForce;
    return programsAskResolved(snapshot) ? ResolvedVerdict::enabled : ResolvedVerdict::bypassed;
}

} // namespace halyard::host
