// The engine's pure parts: reading queries, the cache, rules and tables, and
// how the app's configuration becomes upstreams.

#include "dns_bytes.h"

#include "core/blocklist_file.h"
#include "core/dns_message.h"
#include "core/domain_filter.h"
#include "core/engine_settings.h"
#include "core/response_cache.h"
#include "models/compat_profile.h"
#include "models/engine_config.h"

#include <QtTest>

using namespace halyard;
using namespace halyard::engine;
using namespace halyard::test;

namespace {

// An answer to `query` with one A record of `ttl`, or for `negativeTtl` an
// NXDOMAIN with an SOA whose own TTL is `ttl` and MINIMUM `negativeTtl`.
std::string answerTo(const std::string &query, std::uint32_t ttl, std::optional<std::uint32_t> negativeTtl = {})
{
    const DnsQuery parsed = parseQuery(query).query;
    std::string out;
    put16(out, parsed.id);
    put16(out, negativeTtl ? 0x8183 : 0x8180);
    put16(out, 1);
    put16(out, negativeTtl ? 0 : 1);
    put16(out, negativeTtl ? 1 : 0);
    put16(out, 0);
    out += parsed.questionWire;
    if (!negativeTtl) {
        put16(out, 0xc00c);
        put16(out, 1);
        put16(out, 1);
        put32(out, ttl);
        put16(out, 4);
        out += std::string("\xc0\x00\x02\x01", 4);
    } else {
        out += wireName(QStringLiteral("halyard.test"));
        put16(out, 6);
        put16(out, 1);
        put32(out, ttl);
        const std::string mname = wireName(QStringLiteral("ns.halyard.test"));
        const std::string rname = wireName(QStringLiteral("hostmaster.halyard.test"));
        put16(out, std::uint16_t(mname.size() + rname.size() + 20));
        out += mname + rname;
        for (std::uint32_t value : {1u, 3600u, 600u, 86400u, *negativeTtl})
            put32(out, value);
    }
    return out;
}

std::string hex(const char *text)
{
    return QByteArray::fromHex(text).toStdString();
}

} // namespace

class TestEngineCore : public QObject {
    Q_OBJECT

private slots:
    void readsAQuery()
    {
        const auto parse = parseQuery(dnsQuery(QStringLiteral("WWW.Example.COM"), {0x1234, 28, true, true, 4096}));
        QCOMPARE(parse.problem, QueryProblem::none);
        QCOMPARE(parse.query.id, 0x1234);
        QCOMPARE(parse.query.lowerName, std::string("www.example.com"));
        QCOMPARE(parse.query.qtype, 28);
        QVERIFY(parse.query.hasEdns);
        QVERIFY(parse.query.dnssecOk);
        QCOMPARE(parse.query.udpSize, 4096);
        // The question as sent, case kept, so the answer can carry it back.
        QVERIFY(parse.query.questionWire.find("WWW") != std::string::npos);

        // A client that offers less than 512 still takes 512.
        QCOMPARE(parseQuery(dnsQuery(QStringLiteral("a.test"), {1, 1, true, false, 100})).query.udpSize, 512);
        QCOMPARE(parseQuery(dnsQuery(QStringLiteral("a.test"))).query.udpSize, 512);
    }

    void refusesWhatIsNotAQuery_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<int>("problem");
        const std::string good = dnsQuery(QStringLiteral("a.test"));
        const auto row = [](const char *name, const std::string &bytes, QueryProblem problem) {
            QTest::newRow(name) << QByteArray(bytes.data(), qsizetype(bytes.size())) << int(problem);
        };
        row("empty", {}, QueryProblem::tooShort);
        row("header cut", good.substr(0, 11), QueryProblem::tooShort);
        std::string answer = good;
        answer[2] = char(answer[2] | 0x80);
        row("an answer", answer, QueryProblem::isAnswer);
        std::string notify = good;
        notify[2] = char(0x20); // opcode 4
        row("NOTIFY", notify, QueryProblem::notQuery);
        row("question cut", good.substr(0, good.size() - 2), QueryProblem::malformed);
        row("trailing bytes", good + "x", QueryProblem::malformed);
        std::string two = good;
        two[5] = 2;
        row("two questions", two, QueryProblem::malformed);
        row("compression pointer in the question", hex("000101000001000000000000c00c00010001"),
            QueryProblem::malformed);
        const auto withName = [](const std::string &name) {
            std::string out = hex("000101000001000000000000");
            out.append(name);
            out.append(hex("0000010001"));
            return out;
        };
        std::string longLabel(1, char(64));
        longLabel.append(64, 'a');
        row("label over 63", withName(longLabel), QueryProblem::malformed);
        std::string longName;
        for (int i = 0; i < 5; ++i) {
            longName.push_back(char(60));
            longName.append(60, 'a');
        }
        row("name over 255", withName(longName), QueryProblem::malformed);
        std::string twoOpts = dnsQuery(QStringLiteral("a.test"), {1, 1, true});
        twoOpts[11] = 2;
        twoOpts += twoOpts.substr(twoOpts.size() - 11);
        row("two OPT records", twoOpts, QueryProblem::malformed);
        std::string optCut = dnsQuery(QStringLiteral("a.test"), {1, 1, true});
        row("OPT cut", optCut.substr(0, optCut.size() - 3), QueryProblem::malformed);
    }

    void refusesWhatIsNotAQuery()
    {
        QFETCH(QByteArray, message);
        QFETCH(int, problem);
        QCOMPARE(int(parseQuery(message.toStdString()).problem), problem);
    }

    void repliesWithoutAnUpstream()
    {
        const DnsQuery edns = parseQuery(dnsQuery(QStringLiteral("Ads.test"), {7, 1, true, true})).query;
        const std::string blocked = blockedReply(edns, 10);
        QCOMPARE(read16(blocked, 0), 7);
        QCOMPARE(rcodeOf(blocked), rcode::noError);
        QCOMPARE(read16(blocked, 6), 1);  // one answer: 0.0.0.0
        QCOMPARE(read16(blocked, 10), 1); // our OPT, because the client sent one
        QVERIFY(blocked.find(std::string("\x00\x01\x00\x01\x00\x00\x00\x0a\x00\x04\x00\x00\x00\x00", 14)) !=
                std::string::npos);
        // Its DO bit comes back.
        QCOMPARE(read32(blocked, blocked.size() - 6), 0x8000u);

        const DnsQuery txt = parseQuery(dnsQuery(QStringLiteral("ads.test"), {8, 16})).query;
        const std::string nodata = blockedReply(txt, 10);
        QCOMPARE(read16(nodata, 6), 0);
        QCOMPARE(read16(nodata, 10), 0); // no OPT for a client without EDNS

        const std::string formErr = formErrReply(9, 0x0100);
        QCOMPARE(formErr.size(), headerSize);
        QCOMPARE(rcodeOf(formErr), rcode::formErr);
        QVERIFY(truncatedFlag(truncatedReply(txt)));
    }

    void inspectsAnswers()
    {
        const std::string query = dnsQuery(QStringLiteral("a.halyard.test"));
        const DnsQuery parsed = parseQuery(query).query;

        const auto positive = inspectAnswer(answerTo(query, 300), parsed);
        QVERIFY(positive);
        QCOMPARE(positive->cacheTtl, std::optional<std::uint32_t>(300));

        // RFC 2308: a negative answer lives min(SOA TTL, MINIMUM).
        QCOMPARE(inspectAnswer(answerTo(query, 3600, 60), parsed)->cacheTtl, std::optional<std::uint32_t>(60));
        QCOMPARE(inspectAnswer(answerTo(query, 30, 60), parsed)->cacheTtl, std::optional<std::uint32_t>(30));

        // A TTL with the top bit set means zero: not kept.
        QVERIFY(!inspectAnswer(answerTo(query, 0x80000010u), parsed)->cacheTtl);

        // Another question, a cut answer, or bytes past the counts: refused.
        QVERIFY(!inspectAnswer(answerTo(dnsQuery(QStringLiteral("b.halyard.test")), 300), parsed));
        const std::string full = answerTo(query, 300);
        QVERIFY(!inspectAnswer(full.substr(0, full.size() - 1), parsed));
        QVERIFY(!inspectAnswer(full + "x", parsed));
        // The question's case may differ (0x20 at the upstream); the rest may not.
        const auto upper = inspectAnswer(answerTo(dnsQuery(QStringLiteral("A.HALYARD.TEST")), 300), parsed);
        QVERIFY(upper);
    }

    void cacheCountsTtlsDown()
    {
        ResponseCache cache(100, 1 << 20);
        const std::string query = dnsQuery(QStringLiteral("a.halyard.test"));
        const DnsQuery parsed = parseQuery(query).query;
        const std::string answer = answerTo(query, 300);
        const auto start = ResponseCache::Clock::now();
        const std::string key = ResponseCache::keyOf(parsed);
        cache.put(key, answer, *inspectAnswer(answer, parsed), start);

        std::string taken;
        QVERIFY(cache.take(key, start + std::chrono::milliseconds(1500), taken));
        QCOMPARE(read32(taken, taken.size() - 10), 299u);
        QVERIFY(cache.take(key, start + std::chrono::seconds(299), taken));
        QCOMPARE(read32(taken, taken.size() - 10), 1u);
        QVERIFY(!cache.take(key, start + std::chrono::seconds(300), taken));
        QCOMPARE(cache.entries(), std::size_t(0));

        // Case does not matter; the DO bit and EDNS do.
        cache.put(key, answer, *inspectAnswer(answer, parsed), start);
        QVERIFY(cache.take(ResponseCache::keyOf(parseQuery(dnsQuery(QStringLiteral("A.Halyard.Test"))).query), start,
                           taken));
        QVERIFY(!cache.take(
            ResponseCache::keyOf(parseQuery(dnsQuery(QStringLiteral("a.halyard.test"), {1, 1, true, true})).query),
            start, taken));
        QVERIFY(!cache.take(
            ResponseCache::keyOf(parseQuery(dnsQuery(QStringLiteral("a.halyard.test"), {1, 1, true})).query), start,
            taken));
    }

    void cacheStaysWithinItsBounds()
    {
        const auto now = ResponseCache::Clock::now();
        const auto fill = [&](ResponseCache &cache, int count) {
            for (int i = 0; i < count; ++i) {
                const std::string query = dnsQuery(QStringLiteral("n%1.test").arg(i));
                const DnsQuery parsed = parseQuery(query).query;
                const std::string answer = answerTo(query, 60);
                cache.put(ResponseCache::keyOf(parsed), answer, *inspectAnswer(answer, parsed), now);
            }
        };
        ResponseCache byEntries(10, 1 << 20);
        fill(byEntries, 25);
        QCOMPARE(byEntries.entries(), std::size_t(10));
        std::string taken;
        // The newest are kept, the oldest went.
        QVERIFY(
            byEntries.take(ResponseCache::keyOf(parseQuery(dnsQuery(QStringLiteral("n24.test"))).query), now, taken));
        QVERIFY(
            !byEntries.take(ResponseCache::keyOf(parseQuery(dnsQuery(QStringLiteral("n0.test"))).query), now, taken));

        ResponseCache byBytes(1000, 4000);
        fill(byBytes, 100);
        QVERIFY(byBytes.bytes() <= 4000);
        QVERIFY(byBytes.entries() > 0 && byBytes.entries() < 100);
    }

    void filtersNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("verdict"); // "", "tracker", "threat"
        QTest::newRow("exact rule") << "ads.example.com"
                                    << "tracker";
        QTest::newRow("exact rule covers nothing below") << "x.ads.example.com"
                                                         << "";
        QTest::newRow("wildcard covers below") << "a.b.track.test"
                                               << "tracker";
        QTest::newRow("wildcard leaves the name itself") << "track.test"
                                                         << "";
        QTest::newRow("allow beats a wildcard block") << "ok.track.test"
                                                      << "";
        QTest::newRow("allow below beats a table") << "cdn.good.test"
                                                   << "";
        QTest::newRow("table entry and below") << "x.evil.test"
                                               << "threat";
        QTest::newRow("threat wins over tracker") << "both.test"
                                                  << "threat";
        QTest::newRow("tracker table") << "pixel.test"
                                       << "tracker";
        QTest::newRow("unrelated") << "example.org"
                                   << "";
        QTest::newRow("suffix is not a parent") << "notevil.test"
                                                << "";
    }

    void filtersNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, verdict);
        DomainFilter filter;
        QVERIFY(filter.addRule("ADS.Example.com.", false)); // case and trailing dot ignored
        QVERIFY(filter.addRule("*.track.test", false));
        QVERIFY(filter.addRule("ok.track.test", true));
        QVERIFY(filter.addRule("*.good.test", true));
        QVERIFY(!filter.addRule("not a name", false));
        QVERIFY(!filter.addRule("*.", false));
        auto threats = std::make_shared<NameSet>(NameSet{"evil.test", "both.test", "cdn.good.test"});
        auto trackers = std::make_shared<NameSet>(NameSet{"pixel.test", "both.test"});
        filter.addTable(trackers, BlockKind::tracker);
        filter.addTable(threats, BlockKind::threat);

        const auto match = filter.match(name.toStdString());
        const QString got = !match                        ? QString()
                            : *match == BlockKind::threat ? QStringLiteral("threat")
                                                          : QStringLiteral("tracker");
        QCOMPARE(got, verdict);
    }

    void readsBlocklistFiles()
    {
        const std::string text = "# a hosts file\n"
                                 "0.0.0.0 Ads.Example.COM.   tracker.test # trailing comment\n"
                                 "127.0.0.1 localhost\n"
                                 "::1 ip6-localhost\n"
                                 "plain.test\n"
                                 "\n"
                                 "||adblock.test^\n"
                                 "999.1.1.1 not-an-address.test\n"
                                 "bad_label-.test\r\n"
                                 "b\xc3\xbc\x63her.test\n"
                                 "a..b\n";
        const BlocklistFile table = BlocklistFile::parse(text);
        QVERIFY(table.error.isEmpty());
        QVERIFY(table.names->count("ads.example.com"));
        QVERIFY(table.names->count("tracker.test"));
        QVERIFY(table.names->count("plain.test"));
        QVERIFY(table.names->count("bad_label-.test"));
        QVERIFY(table.names->count("xn--bcher-kva.test"));
        QVERIFY(!table.names->count("localhost"));
        // The adblock line, the bad address and the empty label.
        QCOMPARE(table.skippedLines, std::size_t(3));
        QCOMPARE(table.names->size(), std::size_t(5));

        QVERIFY(!BlocklistFile::read(QStringLiteral("/nonexistent/list.txt")).error.isEmpty());
    }

    void buildsUpstreamsFromTheConfiguration_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("custom");
        QTest::addColumn<QString>("profile"); // "mode/resolver" of a network's profile, or empty
        QTest::addColumn<bool>("fallback");
        QTest::addColumn<QStringList>("labels");
        const QString quad9 = QStringLiteral("doh:dns.quad9.net:443/dns-query");
        const QString cloudflare = QStringLiteral("doh:cloudflare-dns.com:443/dns-query");
        const QString google = QStringLiteral("doh:dns.google:443/dns-query");
        QTest::newRow("DoH, no fallback") << "doh"
                                          << "quad9"
                                          << ""
                                          << "" << false << QStringList{quad9};
        QTest::newRow("DoH with fallback") << "doh"
                                           << "cloudflare"
                                           << ""
                                           << "" << true << QStringList{cloudflare, quad9, google};
        QTest::newRow("DoT") << "dot"
                             << "google"
                             << ""
                             << "" << false << QStringList{"dot:dns.google:853"};
        QTest::newRow("a network's profile picks the transport")
            << "doh"
            << "quad9"
            << ""
            << "dot/cloudflare" << false << QStringList{"dot:cloudflare-dns.com:853"};
        QTest::newRow("custom DoH with a port and query")
            << "custom"
            << "quad9"
            << "https://Resolver.example:8443/q?x=1"
            << "dot/cloudflare" << false << QStringList{"doh:resolver.example:8443/q?x=1"};
        QTest::newRow("custom DoT host:port") << "custom"
                                              << "quad9"
                                              << "dot=localhost:8853"
                                              << "" << true
                                              << QStringList{"dot:localhost:8853", "dot:dns.quad9.net:853",
                                                             "dot:cloudflare-dns.com:853", "dot:dns.google:853"};
        QTest::newRow("system") << "system"
                                << "quad9"
                                << ""
                                << "" << true << QStringList{};
    }

    void buildsUpstreamsFromTheConfiguration()
    {
        QFETCH(QString, mode);
        QFETCH(QString, provider);
        QFETCH(QString, custom);
        QFETCH(QString, profile);
        QFETCH(bool, fallback);
        QFETCH(QStringList, labels);

        EngineConfig config;
        config.dns.mode = mode == "doh"      ? DnsMode::doh
                          : mode == "dot"    ? DnsMode::dot
                          : mode == "custom" ? DnsMode::custom
                                             : DnsMode::system;
        config.dns.providerId = provider;
        if (custom.startsWith("dot="))
            config.dns.customDotHost = custom.mid(4);
        else
            config.dns.customDohUrl = custom;
        config.dns.fallbackEnabled = fallback;
        if (!profile.isEmpty()) {
            config.profile.id = QStringLiteral("network_profile");
            config.profile.dns.mode = profile.startsWith("dot") ? DnsProfileMode::dot : DnsProfileMode::doh;
            config.profile.dns.resolver = profile.section('/', 1);
        }
        const auto parsed = EngineSettings::fromConfig(config.toJson());
        QVERIFY(std::holds_alternative<EngineSettings>(parsed));
        const EngineSettings &settings = std::get<EngineSettings>(parsed);
        QStringList got;
        for (const UpstreamTarget &target : settings.upstreams)
            got << target.label();
        QCOMPARE(got, labels);
        QCOMPARE(settings.plain, mode == "system");
        // Catalogue resolvers are reached by their listed addresses, never looked up.
        for (const UpstreamTarget &target : settings.upstreams)
            QVERIFY2(!target.addresses.isEmpty() || target.host == "resolver.example", qPrintable(target.label()));
    }

    void refusesConfigurationsItCannotUse()
    {
        QVERIFY(std::holds_alternative<QString>(EngineSettings::fromConfig(nlohmann::ordered_json::array())));
        EngineConfig config;
        config.dns.mode = DnsMode::custom;
        config.dns.customDohUrl = QStringLiteral("http://plain.example/dns-query");
        QVERIFY(std::holds_alternative<QString>(EngineSettings::fromConfig(config.toJson())));
        config.dns.customDohUrl.clear();
        config.dns.customDotHost = QStringLiteral("host/with/path");
        QVERIFY(std::holds_alternative<QString>(EngineSettings::fromConfig(config.toJson())));
    }

    void usesTablesOfEnabledCategoriesOnly()
    {
        EngineConfig config;
        config.blocklists = {BlockCategory::malware, BlockCategory::custom};
        config.tables.emplace(QStringLiteral("urlhaus_hostfile"), QStringLiteral("/t/malware.txt"));
        config.tables.emplace(QStringLiteral("stevenblack_unified"), QStringLiteral("/t/ads.txt"));
        config.tables.emplace(QStringLiteral("my_own_list"), QStringLiteral("/t/mine.txt"));
        config.domainRules = {DomainRule{QStringLiteral("*.x.test"), RuleAction::allow}};
        nlohmann::ordered_json json = config.toJson();
        json["domain_rules"].push_back({{"action", "block"}}); // no pattern: skipped
        const auto settings = std::get<EngineSettings>(EngineSettings::fromConfig(json));
        QCOMPARE(settings.tables.size(), std::size_t(2));
        QCOMPARE(settings.tables[0].id, QStringLiteral("urlhaus_hostfile"));
        QCOMPARE(settings.tables[0].kind, BlockKind::threat);
        QCOMPARE(settings.tables[1].id, QStringLiteral("my_own_list"));
        QCOMPARE(settings.tables[1].kind, BlockKind::tracker);
        QCOMPARE(settings.rules.size(), std::size_t(1));
        QVERIFY(settings.rules[0].second);
    }
};

QTEST_GUILESS_MAIN(TestEngineCore)
#include "test_engine_core.moc"
