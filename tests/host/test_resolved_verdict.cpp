// When what systemd-resolved reports counts as "enabled", and what is in the
// way when it does not; and the helper's resolver table against the app's
// catalogue, which must never drift apart.

#include "dot_resolvers.h"
#include "resolved_verdict.h"

#include "models/dns_config.h"

#include <QtTest>

#include <functional>

using namespace halyard;
using namespace halyard::host;

// addColumn and QFETCH carry the table values through Qt's metatype system, so a type used as a
// column has to be known to it. The macro specialises a Qt template, which is why these lines
// stand outside any namespace and spell out the full names.
Q_DECLARE_METATYPE(halyard::host::ResolvedVerdict)
Q_DECLARE_METATYPE(std::optional<halyard::host::DohSettings>)
Q_DECLARE_METATYPE(std::function<void(halyard::host::ResolvedSnapshot &)>)

namespace {

using Change = std::function<void(ResolvedSnapshot &)>;

// The judge is given this URL as the saved resolver. It must be one the helper's own table knows,
// or even the untouched snapshot would not count as enabled.
const QString kQuad9 = QStringLiteral("https://dns.quad9.net/dns-query");
// The complete set saved with the URL and reported by inForce(), IPv4 first. Since the "as
// written" row expects enabled, dropping or changing one address here breaks the baseline of both
// Quad9 tables.
const QStringList kQuad9Servers{"9.9.9.9", "149.112.112.112", "2620:fe::fe", "2620:fe::9"};

// Port 0 means that no port was reported. The default name suits Quad9; pass an empty name to
// describe a plain DNS server.
ResolvedServer server(const QString &address, quint16 port = 0, const QString &name = QStringLiteral("dns.quad9.net"))
{
    return ResolvedServer{QHostAddress(address), port, name};
}

// resolved after the helper's drop-in for Quad9 was read.
ResolvedSnapshot inForce()
{
    // Built anew on every call, so a change made by one table row cannot leak into the next. Keep
    // every field at a passing value, since the rows rely on their own change being the only
    // reason for a refusal.
    ResolvedSnapshot s;
    s.presence = ResolvedPresence::running;
    s.dnsOverTls = QStringLiteral("yes");
    for (const QString &address : kQuad9Servers)
        s.globalServers << server(address);
    // The root domain with the route-only flag set sends lookups for every name to the global
    // servers. Both parts matter: the rows below drop the entry, clear the flag and name a
    // narrower domain, and each is refused.
    s.globalDomains << ResolvedDomain{QStringLiteral("."), true};
    s.resolvConfMode = QStringLiteral("stub");
    return s;
}

} // namespace

// Three of the four tests feed snapshots and saved settings to judgeResolved(): the first varies
// what is reported for Quad9, the second does so for the local engine, the third holds the report
// still and varies what was saved. The last compares two tables and needs no snapshot.
class TestResolvedVerdict : public QObject {
    Q_OBJECT

private slots:
    // A row is a change to the good snapshot and the verdict expected after it. Starting from a
    // passing state ties a failing row to the one condition it touches.
    void onlyTheWholeConfigurationCountsAsEnabled_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<ResolvedVerdict>("verdict");
        using V = ResolvedVerdict;
        // The parameter type turns a bare lambda into a Change before it reaches the table.
        // Streaming the lambda itself would not match the column's type.
        auto row = [](const char *name, Change change, V verdict) { QTest::newRow(name) << change << verdict; };

        row(
            "as written", [](ResolvedSnapshot &) {}, V::enabled);
        // 853 is the standard port of DNS over TLS, so naming it says the same as leaving the port
        // at 0.
        row(
            "port 853 given", [](ResolvedSnapshot &s) { s.globalServers[0].port = 853; }, V::enabled);
        row(
            "host name in other case", [](ResolvedSnapshot &s) { s.globalServers[1].serverName = "DNS.Quad9.net"; },
            V::enabled);
        // Four entries become five, with 2620:fe::9 now both first and last. Addresses therefore
        // have to be compared as a set, not by position or count.
        row(
            "servers in another order, listed twice",
            [](ResolvedSnapshot &s) {
                std::reverse(s.globalServers.begin(), s.globalServers.end());
                s.globalServers << s.globalServers.front();
            },
            V::enabled);
        // The extra domain goes in front, so a check that looked only at the first entry would
        // miss the root domain behind it.
        row(
            "another search domain as well",
            [](ResolvedSnapshot &s) {
                s.globalDomains.prepend(ResolvedDomain{"corp.example", false});
            },
            V::enabled);

        // In this mode resolved may fall back to unencrypted DNS, so only a strict "yes" counts
        // for a resolver reached directly.
        row(
            "opportunistic", [](ResolvedSnapshot &s) { s.dnsOverTls = "opportunistic"; }, V::notInForce);
        row(
            "no TLS", [](ResolvedSnapshot &s) { s.dnsOverTls = "no"; }, V::notInForce);
        row(
            "TLS mode not reported", [](ResolvedSnapshot &s) { s.dnsOverTls.clear(); }, V::notInForce);
        // Finding our four servers is not enough: resolved could send a query to the fifth, so a
        // single stranger spoils the result.
        row(
            "a plain server besides ours", [](ResolvedSnapshot &s) { s.globalServers << server("192.0.2.1", 0, ""); },
            V::notInForce);
        row(
            "one of ours missing", [](ResolvedSnapshot &s) { s.globalServers.removeLast(); }, V::notInForce);
        row(
            "another resolver's servers",
            [](ResolvedSnapshot &s) {
                s.globalServers = {server("1.1.1.1", 0, "cloudflare-dns.com"),
                                   server("1.0.0.1", 0, "cloudflare-dns.com")};
            },
            V::notInForce);
        row(
            "no server name", [](ResolvedSnapshot &s) { s.globalServers[2].serverName.clear(); }, V::notInForce);
        // The wrong name begins with the right one, so a prefix comparison would accept it. The
        // whole name has to match.
        row(
            "a wrong server name", [](ResolvedSnapshot &s) { s.globalServers[0].serverName = "dns.quad9.net.evil"; },
            V::notInForce);
        row(
            "plain DNS port", [](ResolvedSnapshot &s) { s.globalServers[0].port = 53; }, V::notInForce);
        // A default-built entry has a null address. It must count against us like any other
        // unknown server rather than be skipped.
        row(
            "an address we could not read", [](ResolvedSnapshot &s) { s.globalServers << ResolvedServer{}; },
            V::notInForce);
        row(
            "no servers at all", [](ResolvedSnapshot &s) { s.globalServers.clear(); }, V::notInForce);
        row(
            "no routing domain", [](ResolvedSnapshot &s) { s.globalDomains.clear(); }, V::notInForce);
        row(
            "root only as a search domain", [](ResolvedSnapshot &s) { s.globalDomains[0].routeOnly = false; },
            V::notInForce);
        row(
            "another routing domain only",
            [](ResolvedSnapshot &s) {
                s.globalDomains = {ResolvedDomain{"example", true}};
            },
            V::notInForce);

        row(
            "resolv.conf static", [](ResolvedSnapshot &s) { s.resolvConfMode = "static"; }, V::enabled);
        // In this mode resolv.conf lists the network's own servers, so programs that read the file
        // go around resolved however well it is set up. That makes the verdict bypassed and not
        // notInForce.
        row(
            "resolv.conf uplink", [](ResolvedSnapshot &s) { s.resolvConfMode = "uplink"; }, V::bypassed);
        row(
            "resolv.conf missing", [](ResolvedSnapshot &s) { s.resolvConfMode = "missing"; }, V::bypassed);
        // For a foreign file the mode alone settles nothing; resolvConfListsOnlyStub decides. With
        // the flag set the file still leads to resolved, and without it, as two rows down, the
        // verdict is bypassed.
        row(
            "foreign resolv.conf at the stub",
            [](ResolvedSnapshot &s) {
                s.resolvConfMode = "foreign";
                s.resolvConfListsOnlyStub = true;
            },
            V::enabled);
        row(
            "foreign resolv.conf elsewhere", [](ResolvedSnapshot &s) { s.resolvConfMode = "foreign"; }, V::bypassed);
        // An empty mode falls back on the file's contents in the same way, so a missing report is
        // not by itself a bypass.
        row(
            "mode not reported, file at the stub",
            [](ResolvedSnapshot &s) {
                s.resolvConfMode.clear();
                s.resolvConfListsOnlyStub = true;
            },
            V::enabled);
        // What is in the way first: a bypass matters only once the servers are ours.
        row(
            "uplink and opportunistic",
            [](ResolvedSnapshot &s) {
                s.resolvConfMode = "uplink";
                s.dnsOverTls = "opportunistic";
            },
            V::notInForce);

        // The rest of the snapshot still looks perfect in these three rows, so presence has to be
        // judged before any server, domain or mode.
        row(
            "not installed", [](ResolvedSnapshot &s) { s.presence = ResolvedPresence::notInstalled; }, V::notInstalled);
        row(
            "stopped", [](ResolvedSnapshot &s) { s.presence = ResolvedPresence::stopped; }, V::stopped);
        row(
            "unreachable", [](ResolvedSnapshot &s) { s.presence = ResolvedPresence::unreachable; }, V::unreachable);
    }
    void onlyTheWholeConfigurationCountsAsEnabled()
    {
        QFETCH(Change, change);
        QFETCH(ResolvedVerdict, verdict);
        ResolvedSnapshot snapshot = inForce();
        change(snapshot);
        QCOMPARE(judgeResolved(snapshot, DohSettings{kQuad9, kQuad9Servers}), verdict);
    }

    // Through the engine: the engine's loopback address alone, as plain DNS,
    // for every domain. Quad9's own DoT servers still in force are not it.
    void throughTheEngineOnlyTheEngineCounts_data()
    {
        QTest::addColumn<Change>("change");
        QTest::addColumn<ResolvedVerdict>("verdict");
        using V = ResolvedVerdict;
        auto row = [](const char *name, Change change, V verdict) { QTest::newRow(name) << change << verdict; };
        row(
            "as the helper writes it", [](ResolvedSnapshot &) {}, V::enabled);
        // The port rule is the reverse of the one for Quad9: here 53 equals no port given, whereas
        // there it was refused.
        row(
            "port 53 given", [](ResolvedSnapshot &s) { s.globalServers[0].port = 53; }, V::enabled);
        row(
            "opportunistic TLS falls back to plain on loopback",
            [](ResolvedSnapshot &s) { s.dnsOverTls = "opportunistic"; }, V::enabled);
        // The engine is expected to be spoken to in plain DNS, so the very setting that Quad9
        // needs is wrong here.
        row(
            "TLS demanded of the engine", [](ResolvedSnapshot &s) { s.dnsOverTls = "yes"; }, V::notInForce);
        row(
            "with a TLS name", [](ResolvedSnapshot &s) { s.globalServers[0].serverName = "dns.quad9.net"; },
            V::notInForce);
        row(
            "another port", [](ResolvedSnapshot &s) { s.globalServers[0].port = 5353; }, V::notInForce);
        row(
            "the network's server besides it",
            [](ResolvedSnapshot &s) { s.globalServers << server("192.0.2.1", 0, ""); }, V::notInForce);
        // Replaces the whole snapshot, which also undoes the engine setup made by the test body:
        // TLS is "yes" again and the four public servers are back.
        row(
            "the resolver's own servers instead", [](ResolvedSnapshot &s) { s = inForce(); }, V::notInForce);
        row(
            "another loopback address",
            [](ResolvedSnapshot &s) { s.globalServers[0].address = QHostAddress("127.0.0.53"); }, V::notInForce);
        row(
            "no servers", [](ResolvedSnapshot &s) { s.globalServers.clear(); }, V::notInForce);
        row(
            "not every domain", [](ResolvedSnapshot &s) { s.globalDomains.clear(); }, V::notInForce);
        row(
            "resolv.conf uplink", [](ResolvedSnapshot &s) { s.resolvConfMode = "uplink"; }, V::bypassed);
        row(
            "stopped", [](ResolvedSnapshot &s) { s.presence = ResolvedPresence::stopped; }, V::stopped);
    }
    void throughTheEngineOnlyTheEngineCounts()
    {
        QFETCH(Change, change);
        QFETCH(ResolvedVerdict, verdict);
        ResolvedSnapshot snapshot = inForce();
        // Turns the Quad9 baseline into the engine's: no TLS and one nameless server, with the
        // root domain and stub mode kept. This has to come before change(), or it would overwrite
        // what the row altered.
        snapshot.dnsOverTls = QStringLiteral("no");
        snapshot.globalServers = {server(QStringLiteral("127.0.0.153"), 0, QString())};
        change(snapshot);
        // Whatever resolver the engine forwards to, a custom one included.
        for (const QString &url : {kQuad9, QStringLiteral("https://doh.example.net/dns-query")})
            QCOMPARE(judgeResolved(snapshot, DohSettings{url, {}, {}, true}), verdict);
    }

    void theSavedSideMustMatchToo_data()
    {
        QTest::addColumn<std::optional<DohSettings>>("saved");
        QTest::addColumn<ResolvedVerdict>("verdict");
        // Addresses are compared by value, not as text: "2620:00fe:0000::00fe" is the same address
        // as the reported 2620:fe::fe.
        QTest::newRow("IPv6 spelled out")
            << std::optional(
                   DohSettings{kQuad9, {"9.9.9.9", "149.112.112.112", "2620:00fe:0000::00fe", "2620:fe:0::9"}})
            << ResolvedVerdict::enabled;
        QTest::newRow("nothing saved") << std::optional<DohSettings>() << ResolvedVerdict::notInForce;
        // An empty list is refused here, although the engine test above also saves none. The
        // difference is the last DohSettings field, set to true there.
        QTest::newRow("saved without servers") << std::optional(DohSettings{kQuad9, {}}) << ResolvedVerdict::notInForce;
        // The four right addresses are present, but the fifth entry cannot be read as one, and
        // that alone refuses the match.
        QTest::newRow("saved with a name, not an address")
            << std::optional(DohSettings{kQuad9, kQuad9Servers + QStringList{"dns.quad9.net"}})
            << ResolvedVerdict::notInForce;
        // The saved addresses equal the reported ones in this row and the next, so the URL alone
        // makes the difference: first one with no entry in the helper's table, then one that
        // belongs to another resolver.
        QTest::newRow("a URL the helper does not know")
            << std::optional(DohSettings{"https://doh.example/dns-query", kQuad9Servers})
            << ResolvedVerdict::notInForce;
        QTest::newRow("another catalogue resolver")
            << std::optional(DohSettings{"https://dns.google/dns-query", kQuad9Servers}) << ResolvedVerdict::notInForce;
    }
    void theSavedSideMustMatchToo()
    {
        QFETCH(std::optional<DohSettings>, saved);
        QFETCH(ResolvedVerdict, verdict);
        QCOMPARE(judgeResolved(inForce(), saved), verdict);
    }

    // The app saves a resolver's URL and addresses; the helper writes its own
    // table's. Any difference and protection could never show "on".
    void theHelpersTableIsTheAppsCatalogue()
    {
        const auto &catalogue = DnsProvider::catalogue();
        // The loop below walks the app's side only. Without the size check, an extra row in the
        // helper's table would go unnoticed.
        QCOMPARE(catalogue.size(), dnshelper::kDotResolvers.size());
        for (const DnsProvider &provider : catalogue) {
            // The lookup gives null for an unknown URL. QVERIFY2 leaves the test at that point, so
            // the lines below may use the row.
            const auto *row = dnshelper::findDotResolver(provider.dohUrl.toStdString());
            QVERIFY2(row, qPrintable(provider.dohUrl));
            // A string_view need not end in a null character, so the length is passed along with
            // the pointer.
            QCOMPARE(QString::fromUtf8(row->dotHost.data(), qsizetype(row->dotHost.size())), provider.dotHost);
            QStringList addresses;
            for (std::string_view a : row->addresses)
                addresses << QString::fromUtf8(a.data(), qsizetype(a.size()));
            // List equality depends on order, so the helper's row must hold the IPv4 addresses
            // first and then the IPv6 ones, in the catalogue's sequence.
            QCOMPARE(addresses, provider.ipv4 + provider.ipv6);
        }
    }
};

// Runs with a core application only, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestResolvedVerdict)
#include "test_resolved_verdict.moc"
