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

#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

using namespace halyard;
using namespace halyard::engine;
using namespace halyard::test;

namespace {

// An answer to `query` with one A record of `ttl`, or for `negativeTtl` an
// NXDOMAIN with an SOA whose own TTL is `ttl` and MINIMUM `negativeTtl`.
std::string answerTo(const std::string &query, std::uint32_t ttl, std::optional<std::uint32_t> negativeTtl = {})
{
    // The query goes through the real parser, so the reply carries the same ID and the question
    // bytes exactly as sent. A test that wants a mismatched answer therefore passes a different
    // query here.
    const DnsQuery parsed = parseQuery(query).query;
    std::string out;
    put16(out, parsed.id);
    // Both values mark a response with recursion desired and available. They differ in the low
    // four bits, the RCODE: 3 is NXDOMAIN, 0 is success.
    put16(out, negativeTtl ? 0x8183 : 0x8180);
    put16(out, 1);
    // The counts must agree with the records appended below: one answer and no authority record
    // for a positive reply, the reverse for a negative one.
    put16(out, negativeTtl ? 0 : 1);
    put16(out, negativeTtl ? 1 : 0);
    put16(out, 0);
    out += parsed.questionWire;
    if (!negativeTtl) {
        // A compression pointer to offset 12, the first byte after the header, where the
        // question's name begins. The record thus reuses that name without repeating it.
        put16(out, 0xc00c);
        put16(out, 1);
        put16(out, 1);
        // Six bytes follow the TTL, two of length and four of address, so it starts 10 bytes
        // before the end of the message. The cache test reads it back at that offset.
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
        // The SOA data is two names followed by five 32-bit numbers, hence the 20. The length has
        // to be written before the data, so both names are encoded first.
        put16(out, std::uint16_t(mname.size() + rname.size() + 20));
        out += mname + rname;
        // The order is serial, refresh, retry, expire, MINIMUM. Only the last one varies, because
        // it takes part in the lifetime of a negative answer.
        for (std::uint32_t value : {1u, 3600u, 600u, 86400u, *negativeTtl})
            put32(out, value);
    }
    return out;
}

std::string hex(const char *text)
{
    // The conversion goes through QByteArray, which knows its own length, so zero bytes in the
    // decoded message survive.
    return QByteArray::fromHex(text).toStdString();
}

// A query for a.test with an OPT record whose data is `options` (hex), and
// `version` as its EDNS version.
std::string withOptions(const char *options, std::uint8_t version = 0, bool dnssecOk = false)
{
    // The helper relies on the OPT record being last and empty. Its 11 bytes are then the root
    // name (1), type (2), UDP size (2), extended RCODE (1), version (1), flags (2) and data length
    // (2), which gives the offsets from the end used below.
    std::string out = dnsQuery(QStringLiteral("a.test"), {0x0707, 1, true, dnssecOk});
    const std::string data = hex(options);
    out[out.size() - 5] = char(version);
    // The record's data length always matches the bytes appended, even when the options inside are
    // broken. A test row can so damage an option while the OPT record around it stays whole.
    out[out.size() - 2] = char(data.size() >> 8);
    out[out.size() - 1] = char(data.size() & 0xff);
    return out + data;
}

// The options of the OPT record that closes `message`, as (code, length) pairs.
QList<QPair<int, int>> optionsOf(const std::string &message, std::size_t optAt)
{
    QList<QPair<int, int>> options;
    // The fixed part of an OPT record with a root name is 11 bytes, and its data length sits at
    // byte 9. `optAt` must point at the root name's zero byte.
    const std::size_t end = optAt + 11 + read16(message, optAt + 9);
    // Each step skips a 4-byte option header and the length it states. The loop ends when no full
    // header is left, and an empty OPT gives an empty list.
    for (std::size_t at = optAt + 11; at + 4 <= end; at += 4 + read16(message, at + 2))
        options.append({read16(message, at), read16(message, at + 2)});
    return options;
}

} // namespace

// Qt Test calls each private slot as a test, and one named with a `_data` suffix first, to supply
// the rows for its namesake. The class has no fields: each test builds its own queries, filters
// and caches, so the tests don't depend on their order.
class TestEngineCore : public QObject {
    Q_OBJECT

private slots:
    void readsAQuery()
    {
        // The braces give the ID, the type (28 is AAAA), whether to add an OPT record, the DO bit
        // and the UDP size offered. Mixed case in the name lets the test tell the lowered copy
        // from the bytes as sent.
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
        // Without an OPT record the client has offered no size at all, and the classic DNS limit
        // of 512 applies.
        QCOMPARE(parseQuery(dnsQuery(QStringLiteral("a.test"))).query.udpSize, 512);
    }

    // Most rows start from a valid query and break one thing, so that a refusal can be put down to
    // that one rule. Rows that expect `none` show that the builders themselves produce acceptable
    // messages.
    void refusesWhatIsNotAQuery_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<int>("problem");
        const std::string good = dnsQuery(QStringLiteral("a.test"));
        const auto row = [](const char *name, const std::string &bytes, QueryProblem problem) {
            // The byte count is passed along because DNS messages are full of zero bytes. The enum
            // is stored as an int, and the test casts the parser's result the same way before
            // comparing.
            QTest::newRow(name) << QByteArray(bytes.data(), qsizetype(bytes.size())) << int(problem);
        };
        row("empty", {}, QueryProblem::tooShort);
        // Eleven bytes, one short of the fixed 12-byte header.
        row("header cut", good.substr(0, 11), QueryProblem::tooShort);
        std::string answer = good;
        // The top bit of byte 2 is the QR flag, which tells a response from a query.
        answer[2] = char(answer[2] | 0x80);
        row("an answer", answer, QueryProblem::isAnswer);
        std::string notify = good;
        // The opcode fills bits 3 to 6 of byte 2, so 4 shifted left by 3 gives 0x20.
        notify[2] = char(0x20); // opcode 4
        row("NOTIFY", notify, QueryProblem::notQuery);
        // This query has no OPT record, so the last two bytes are the question's class. The name
        // and type are still complete.
        row("question cut", good.substr(0, good.size() - 2), QueryProblem::malformed);
        row("trailing bytes", good + "x", QueryProblem::malformed);
        std::string two = good;
        // Byte 5 is the low byte of the question count. The body still holds a single question.
        two[5] = 2;
        row("two questions", two, QueryProblem::malformed);
        // The name is a pointer to offset 12, which is the pointer's own position, so a parser
        // that followed it without a limit would go round forever.
        row("compression pointer in the question", hex("000101000001000000000000c00c00010001"),
            QueryProblem::malformed);
        // Puts raw name bytes between a header that counts one question and a tail of root label,
        // type A and class IN. The caller passes labels with their length bytes but without the
        // closing zero.
        const auto withName = [](const std::string &name) {
            std::string out = hex("000101000001000000000000");
            out.append(name);
            out.append(hex("0000010001"));
            return out;
        };
        // The length byte is 64 and 64 letters really follow, so the bytes are all there and only
        // the limit of 63 is broken.
        std::string longLabel(1, char(64));
        longLabel.append(64, 'a');
        row("label over 63", withName(longLabel), QueryProblem::malformed);
        std::string longName;
        // Five labels of 60 letters take 5 * 61 = 305 bytes. Each label is legal by itself, so
        // only the limit on the whole name can refuse this.
        for (int i = 0; i < 5; ++i) {
            longName.push_back(char(60));
            longName.append(60, 'a');
        }
        row("name over 255", withName(longName), QueryProblem::malformed);
        std::string twoOpts = dnsQuery(QStringLiteral("a.test"), {1, 1, true});
        // Byte 11 is the low byte of the additional count. The next statement copies the last 11
        // bytes, the empty OPT record, so the count is true and the duplicate is the only fault.
        twoOpts[11] = 2;
        twoOpts += twoOpts.substr(twoOpts.size() - 11);
        row("two OPT records", twoOpts, QueryProblem::malformed);
        std::string optCut = dnsQuery(QStringLiteral("a.test"), {1, 1, true});
        // Takes away the two length bytes and the last flags byte, leaving 8 of the record's 11
        // bytes.
        row("OPT cut", optCut.substr(0, optCut.size() - 3), QueryProblem::malformed);
        // EDNS options that do not hold together never reach an upstream.
        row("option runs past the OPT record",
            withOptions("000a0008"
                        "0102030405"),
            QueryProblem::malformed);
        // Three bytes of data, while an option's code and length need four.
        row("option header cut", withOptions("000a00"), QueryProblem::malformed);
        // The subnet data is family (2 bytes), source prefix (1), scope (1) and then the address.
        // Family 3 is neither IPv4 (1) nor IPv6 (2).
        row("subnet of an unknown family",
            withOptions("00080004"
                        "00031800"),
            QueryProblem::malformed);
        // 0x21 is a prefix of 33 bits, one more than an IPv4 address has.
        row("subnet prefix past 32 bits",
            withOptions("00080008"
                        "00012100c0000201"),
            QueryProblem::malformed);
        // A prefix of 0x10, 16 bits, calls for two address bytes, but four are sent.
        row("subnet with more address than its prefix",
            withOptions("00080008"
                        "00011000c0000201"),
            QueryProblem::malformed);
        // The three address bytes fit the 24-bit prefix, so what is refused is the scope of 8.
        // Only a server may set it; a query has to send 0.
        row("subnet with a scope in a query",
            withOptions("00080007"
                        "00011808c00002"),
            QueryProblem::malformed);
        // The option's length is honest, but a client cookie is exactly 8 bytes, so 5 can't be
        // one.
        row("cookie of 5 bytes",
            withOptions("000a0005"
                        "0102030405"),
            QueryProblem::malformed);
        std::string dots;
        // On the wire the name is legal: 247 bytes of labels, four length bytes and the closing
        // zero make 252, within 255. As text each dot inside a label becomes two characters, so it
        // grows to 494 plus three separators, 497. That is why the row expects `unsupported` and
        // not `malformed`.
        for (int length : {63, 63, 63, 58})
            dots += char(length) + std::string(std::size_t(length), '.');
        row("a name whose escaped text passes 254", withName(dots), QueryProblem::unsupported);
        row("EDNS version 0, no options", withOptions(""), QueryProblem::none);
        // The message is well formed and still gets its own result, which lets the caller answer
        // with BADVERS instead of a format error.
        row("EDNS version 1", withOptions("", 1), QueryProblem::badVersion);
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
        // The second argument is the TTL of the made-up record; it shows up as 0x0000000a in the
        // bytes searched for below.
        const std::string blocked = blockedReply(edns, 10);
        QCOMPARE(read16(blocked, 0), 7);
        QCOMPARE(rcodeOf(blocked), rcode::noError);
        QCOMPARE(read16(blocked, 6), 1);  // one answer: 0.0.0.0
        QCOMPARE(read16(blocked, 10), 1); // our OPT, because the client sent one
        // These 14 bytes are type A, class IN, TTL 10, length 4 and the address 0.0.0.0. The
        // length is given because the literal starts with a zero byte.
        QVERIFY(blocked.find(std::string("\x00\x01\x00\x01\x00\x00\x00\x0a\x00\x04\x00\x00\x00\x00", 14)) !=
                std::string::npos);
        // Its DO bit comes back.
        QCOMPARE(read32(blocked, blocked.size() - 6), 0x8000u);

        // Type 16 is TXT, which has no counterpart to 0.0.0.0. A blocked name then gets a reply
        // without answer records.
        const DnsQuery txt = parseQuery(dnsQuery(QStringLiteral("ads.test"), {8, 16})).query;
        const std::string nodata = blockedReply(txt, 10);
        QCOMPARE(read16(nodata, 6), 0);
        QCOMPARE(read16(nodata, 10), 0); // no OPT for a client without EDNS

        // This reply is built from just two numbers, here ID 9 and flags with recursion desired,
        // because a message that failed to parse has no question that could be sent back. It is
        // therefore a bare header.
        const std::string formErr = formErrReply(9, 0x0100);
        QCOMPARE(formErr.size(), headerSize);
        QCOMPARE(rcodeOf(formErr), rcode::formErr);
        QVERIFY(truncatedFlag(truncatedReply(txt)));
    }

    // What leaves for an upstream: the question, our OPT with the client's DO
    // bit and the options that are not about the client, padded to 128-byte
    // blocks; for a plain upstream the same without the padding.
    void sendsUpstreamOnlyWhatItShould()
    {
        // NSID, a /24 Client Subnet, a client cookie.
        const std::string client = withOptions("00030000"
                                               "00080007"
                                               "00011800c00002"
                                               "000a0008"
                                               "0102030405060708",
                                               0, true);
        const auto parse = parseQuery(client);
        QCOMPARE(parse.problem, QueryProblem::none);
        const DnsQuery &query = parse.query;
        // A query has no answer or authority records, so the OPT record comes straight after the
        // question. The same offset holds for the padded and the unpadded form, since both carry
        // the same question.
        const std::size_t optAt = headerSize + query.questionWire.size();

        const std::string upstream = upstreamQuery(query);
        QCOMPARE(upstream.size() % paddingBlock, std::size_t(0));
        QCOMPARE(read16(upstream, 0), 0); // ID 0: the same question is the same request
        QCOMPARE(read16(upstream, 10), 1);
        // One byte past the start skips the root name; 41 is the OPT type.
        QCOMPARE(read16(upstream, optAt + 1), 41);
        // The four bytes at offset 5 hold extended RCODE, version and flags. The mask picks DO,
        // the top bit of the flags.
        QCOMPARE(read32(upstream, optAt + 5) & 0x8000u, 0x8000u); // DO
        const auto options = optionsOf(upstream, optAt);
        QCOMPARE(options.size(), 2);
        // NSID, code 3 with no data, passes through because it says nothing about the client.
        QCOMPARE(options[0], qMakePair(3, 0));
        QCOMPARE(options[1].first, 12); // padding, and nothing of the subnet or cookie
        // Searches the whole message for the subnet's address bytes, so they would be found even
        // outside a proper option.
        QVERIFY(upstream.find(hex("c00002")) == std::string::npos);
        // What is built for an upstream has to satisfy the same strict parser that client queries
        // go through.
        QCOMPARE(parseQuery(upstream).problem, QueryProblem::none);

        const std::string plain = unpaddedQuery(upstream, query);
        QCOMPARE(parseQuery(plain).problem, QueryProblem::none);
        // Only the padding is gone and NSID is still there. The data length must have shrunk too,
        // as the option walk is bounded by it.
        QCOMPARE(optionsOf(plain, optAt), (QList<QPair<int, int>>{{3, 0}}));

        // A client without EDNS: the upstream still gets an OPT to pad; the
        // answer loses it again on the way back.
        const DnsQuery bare = parseQuery(dnsQuery(QStringLiteral("a.test"))).query;
        const std::string padded = upstreamQuery(bare);
        // The header and the question for a.test take 24 bytes, the OPT record 11 and the padding
        // option's header 4. That is 39, so 89 bytes of padding fill exactly one block.
        QCOMPARE(padded.size(), paddingBlock);
        std::string answer = answerTo(dnsQuery(QStringLiteral("a.test")), 300);
        // The additional count has to go up together with the record appended next, or the
        // inspection would see bytes past the counts.
        answer[11] = 1;
        // An empty OPT record: root name, type 41, UDP size 512, zero flags and zero data length.
        answer += hex("0000290200000000000000");
        auto facts = inspectAnswer(answer, bare);
        QVERIFY(facts && facts->opt);
        // Both the message and the facts about it are changed, which is why `facts` isn't const.
        // The client sent no OPT, so it must not receive one.
        QVERIFY(removeOpt(answer, *facts, bare));
        QCOMPARE(read16(answer, 10), 0);
        // A byte-for-byte comparison with an answer that never had the record also proves that the
        // count was lowered.
        QCOMPARE(answer, answerTo(dnsQuery(QStringLiteral("a.test")), 300));
        // The facts must describe the shortened message, because a position of the removed record
        // would now point past its end. The cache lifetime stays valid.
        QVERIFY(!facts->opt);
        QCOMPARE(facts->cacheTtl, std::optional<std::uint32_t>(300));
    }

    // RFC 6891 6.1.3: BADVERS is 16, its upper bits in our OPT, version 0.
    void answersAnotherEdnsVersionWithBadVers()
    {
        const auto parse = parseQuery(withOptions("", 1, true));
        const std::string reply = errorReply(parse.query, rcode::badVers);
        // The code doesn't fit the header's four bits. 16 is 0x10: the low four bits are 0, and
        // the remaining 1 goes into the OPT record. Anyone reading the header alone sees success.
        QCOMPARE(rcodeOf(reply), 0);
        QCOMPARE(read16(reply, 10), 1);
        // The reply ends in an empty OPT record, so its extended RCODE and version are the sixth
        // and fifth bytes from the end.
        QCOMPARE(std::uint8_t(reply[reply.size() - 6]), std::uint8_t(1)); // extended RCODE
        QCOMPARE(std::uint8_t(reply[reply.size() - 5]), std::uint8_t(0)); // our version
    }

    // A label may hold a dot: "x.y" as one label under a zone is not the
    // name x.y.<zone>, for the cache and for the rules.
    void keepsLabelBoundaries()
    {
        // Takes the name as raw hex, closing zero included, because a dotted string can't say
        // whether a dot separates labels or belongs to one.
        const auto query = [](const char *nameHex) {
            return parseQuery(hex("000101000001000000000000") + hex(nameHex) + hex("00010001")).query;
        };
        const DnsQuery oneLabel = query("03782e79"
                                        "046576696c"
                                        "0474657374"
                                        "00"); // "x.y" . evil . test
        const DnsQuery twoLabels = query("0178"
                                         "0179"
                                         "046576696c"
                                         "0474657374"
                                         "00"); // x . y . evil . test
        // The text form escapes a dot that is part of a label. Rules and tables look at this text,
        // so without the escape the two names would be the same to them.
        QCOMPARE(oneLabel.lowerName, std::string("x\\.y.evil.test"));
        QCOMPARE(twoLabels.lowerName, std::string("x.y.evil.test"));
        QVERIFY(ResponseCache::keyOf(oneLabel) != ResponseCache::keyOf(twoLabels));
        // A backslash is escaped too, so no label can pose as an escape.
        QCOMPARE(query("03785c79"
                       "00")
                     .lowerName,
                 std::string("x\\\\y"));
        // The labels are `x\.` and `y` on one side, `x\` and `.y` on the other. Joined without
        // escapes both would read `x\..y`; escaped they become `x\\\..y` and `x\\.\.y`.
        QVERIFY(query("03785c2e"
                      "0179"
                      "00")
                    .lowerName != query("02785c"
                                        "022e79"
                                        "00")
                                      .lowerName);

        DomainFilter filter;
        // The table entry covers names below it. A search for parents that cut at every dot would
        // find y.evil.test inside the escaped name too; the next two checks show that it cuts only
        // between labels.
        filter.addTable(std::make_shared<NameSet>(NameSet{"y.evil.test"}), BlockKind::threat);
        QVERIFY(filter.match(twoLabels.lowerName));
        QVERIFY(!filter.match(oneLabel.lowerName));
        // `false` makes this a blocking rule and `true` an allowing one.
        QVERIFY(filter.addRule("*.evil.test", false));
        QVERIFY(filter.match(oneLabel.lowerName)); // still a name under evil.test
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
        // The mirror of the case above: the SOA's own TTL is now the smaller one, so always taking
        // MINIMUM would fail here.
        QCOMPARE(inspectAnswer(answerTo(query, 30, 60), parsed)->cacheTtl, std::optional<std::uint32_t>(30));

        // A TTL with the top bit set means zero: not kept.
        QVERIFY(!inspectAnswer(answerTo(query, 0x80000010u), parsed)->cacheTtl);

        // An OPT outside the additional section, or two of them: refused.
        std::string optAnswer = answerTo(query, 300);
        // Byte 7 is the low byte of the answer count, so the appended OPT falls in the answer
        // section.
        optAnswer[7] = 2; // the OPT counted as a second answer
        optAnswer += hex("0000290200000000000000");
        QVERIFY(!inspectAnswer(optAnswer, parsed));
        // The first OPT now counts as additional, and a second one joins it. Both are in the right
        // section, so only the duplicate can cause the refusal.
        optAnswer[7] = 1;
        optAnswer[11] = 2;
        optAnswer += hex("0000290200000000000000");
        QVERIFY(!inspectAnswer(optAnswer, parsed));
        // With one OPT taken off again the message is accepted, which shows that the refusals
        // above came from the records' place and number and not from their bytes.
        optAnswer[11] = 1;
        optAnswer.resize(optAnswer.size() - 11);
        QVERIFY(inspectAnswer(optAnswer, parsed));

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
        // The bounds are 100 entries and 1 MiB, far more than this test needs, so an entry can
        // disappear only by expiring.
        ResponseCache cache(100, 1 << 20);
        const std::string query = dnsQuery(QStringLiteral("a.halyard.test"));
        const DnsQuery parsed = parseQuery(query).query;
        const std::string answer = answerTo(query, 300);
        // The caller passes the time to `put` and `take`, so the test can move minutes ahead
        // without sleeping.
        const auto start = ResponseCache::Clock::now();
        const std::string key = ResponseCache::keyOf(parsed);
        cache.put(key, answer, *inspectAnswer(answer, parsed), start);

        std::string taken;
        // Only whole seconds are counted off: after 1.5 s the TTL is 300 - 1 = 299.
        QVERIFY(cache.take(key, start + std::chrono::milliseconds(1500), taken));
        QCOMPARE(read32(taken, taken.size() - 10), 299u);
        QVERIFY(cache.take(key, start + std::chrono::seconds(299), taken));
        QCOMPARE(read32(taken, taken.size() - 10), 1u);
        // At exactly 300 s nothing is left, and the lookup misses instead of handing out a TTL of
        // 0. The entry is gone afterwards without a separate clean-up call.
        QVERIFY(!cache.take(key, start + std::chrono::seconds(300), taken));
        QCOMPARE(cache.entries(), std::size_t(0));

        // Case does not matter; the DO bit and EDNS do.
        cache.put(key, answer, *inspectAnswer(answer, parsed), start);
        QVERIFY(cache.take(ResponseCache::keyOf(parseQuery(dnsQuery(QStringLiteral("A.Halyard.Test"))).query), start,
                           taken));
        // The entry was stored for a client without EDNS. Serving it to one that set DO could
        // leave out the signatures it asked for, so the two have different keys.
        QVERIFY(!cache.take(
            ResponseCache::keyOf(parseQuery(dnsQuery(QStringLiteral("a.halyard.test"), {1, 1, true, true})).query),
            start, taken));
        QVERIFY(!cache.take(
            ResponseCache::keyOf(parseQuery(dnsQuery(QStringLiteral("a.halyard.test"), {1, 1, true})).query), start,
            taken));
    }

    void cacheStaysWithinItsBounds()
    {
        // Every put and take uses this one instant, so nothing expires and whatever is missing was
        // pushed out by a bound.
        const auto now = ResponseCache::Clock::now();
        // Each number gives a different name and thus a different key, so no entry replaces
        // another.
        const auto fill = [&](ResponseCache &cache, int count) {
            for (int i = 0; i < count; ++i) {
                const std::string query = dnsQuery(QStringLiteral("n%1.test").arg(i));
                const DnsQuery parsed = parseQuery(query).query;
                const std::string answer = answerTo(query, 60);
                cache.put(ResponseCache::keyOf(parsed), answer, *inspectAnswer(answer, parsed), now);
            }
        };
        // The byte bound is out of reach here, so the 15 lost entries are due to the entry bound
        // alone.
        ResponseCache byEntries(10, 1 << 20);
        fill(byEntries, 25);
        QCOMPARE(byEntries.entries(), std::size_t(10));
        std::string taken;
        // The newest are kept, the oldest went.
        QVERIFY(
            byEntries.take(ResponseCache::keyOf(parseQuery(dnsQuery(QStringLiteral("n24.test"))).query), now, taken));
        QVERIFY(
            !byEntries.take(ResponseCache::keyOf(parseQuery(dnsQuery(QStringLiteral("n0.test"))).query), now, taken));

        // Now the byte bound is the tight one. The 100 answers take 41 or 42 bytes each, 4190
        // together, so they can't all stay even before keys are counted, while 1000 entries are
        // never reached.
        ResponseCache byBytes(1000, 4000);
        fill(byBytes, 100);
        QVERIFY(byBytes.bytes() <= 4000);
        // The lower limit matters as well: a cache that emptied itself when full would pass the
        // byte check.
        QVERIFY(byBytes.entries() > 0 && byBytes.entries() < 100);
    }

    // The rows depend on the rules and tables set up in `filtersNames`; a change there can change
    // the verdicts expected here.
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
        // The name is itself in the threat table, yet the rule `*.good.test` lets it through: the
        // user's rules come before tables.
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
        // The text ends in "evil.test", but the label is "notevil". Comparing string endings would
        // block it wrongly.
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
        // A rule that isn't a usable name is reported by the return value, and so is a wildcard
        // with no name after it.
        QVERIFY(!filter.addRule("not a name", false));
        QVERIFY(!filter.addRule("*.", false));
        auto threats = std::make_shared<NameSet>(NameSet{"evil.test", "both.test", "cdn.good.test"});
        auto trackers = std::make_shared<NameSet>(NameSet{"pixel.test", "both.test"});
        // Trackers are added before threats on purpose for both.test, which is in both tables: a
        // filter that took the first table to match would say tracker.
        filter.addTable(trackers, BlockKind::tracker);
        filter.addTable(threats, BlockKind::threat);

        // The result is empty when nothing blocks the name, so it must be tested before it is
        // dereferenced.
        const auto match = filter.match(name.toStdString());
        const QString got = !match                        ? QString()
                            : *match == BlockKind::threat ? QStringLiteral("threat")
                                                          : QStringLiteral("tracker");
        QCOMPARE(got, verdict);
    }

    void readsBlocklistFiles()
    {
        // The text mixes hosts lines with bare names. One line can give several names, as the
        // second does, and comments, blank lines and the localhost lines give none without
        // counting as skipped.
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
        // This line ends in CR LF, so finding the name shows that the CR was removed. The
        // underscore and the hyphen at the label's end are accepted.
        QVERIFY(table.names->count("bad_label-.test"));
        // A name in UTF-8 is stored in its ASCII form, the form in which a query carries it.
        QVERIFY(table.names->count("xn--bcher-kva.test"));
        QVERIFY(!table.names->count("localhost"));
        // The adblock line, the bad address and the empty label.
        QCOMPARE(table.skippedLines, std::size_t(3));
        // The exact size also shows that ip6-localhost was left out, which no other check covers.
        QCOMPARE(table.names->size(), std::size_t(5));

        // A file that can't be opened is reported through `error`, the same field that stays empty
        // after a good parse.
        QVERIFY(!BlocklistFile::read(QStringLiteral("/nonexistent/list.txt")).error.isEmpty());
    }

    // A FIFO (or a device) named as a table is refused at once: opening one
    // to read waits for a writer, and the engine has one thread.
    void refusesATableThatIsNotAFile()
    {
        QTemporaryDir dir;
        const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("list.fifo")));
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        // The read runs on its own thread, so that if it blocks the test can notice and still
        // finish.
        auto read = std::async(std::launch::async, [&] { return BlocklistFile::read(QFile::decodeName(fifo)); });
        const bool returned = read.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
        if (!returned) {
            // Let the stuck open go, so the test ends.
            const int writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0)
                ::close(writer);
        }
        // The result is collected before any check, since a failing check returns from the
        // function and the future's destructor would then wait for the thread.
        const BlocklistFile table = read.get();
        QVERIFY2(returned, "the open waited for a writer");
        QVERIFY(!table.error.isEmpty());
        // Opening this device doesn't wait, but reading it never reaches an end. A fix for
        // blocking opens alone would not cover it.
        QVERIFY(!BlocklistFile::read(QStringLiteral("/dev/zero")).error.isEmpty());
    }

    void buildsUpstreamsFromTheConfiguration_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("custom");
        QTest::addColumn<QString>("profile"); // "mode/resolver" of a network's profile, or empty
        QTest::addColumn<bool>("fallback");
        QTest::addColumn<QStringList>("labels");
        // A label is the transport, host, port and, for DoH, the path. Comparing labels in order
        // checks the choice of upstreams and their order at once.
        const QString quad9 = QStringLiteral("doh:dns.quad9.net:443/dns-query");
        const QString cloudflare = QStringLiteral("doh:cloudflare-dns.com:443/dns-query");
        const QString google = QStringLiteral("doh:dns.google:443/dns-query");
        QTest::newRow("DoH, no fallback") << "doh"
                                          << "quad9"
                                          << ""
                                          << "" << false << QStringList{quad9};
        // The chosen provider comes first. The others follow in the order quad9, cloudflare,
        // google, and the chosen one isn't listed twice.
        QTest::newRow("DoH with fallback") << "doh"
                                           << "cloudflare"
                                           << ""
                                           << "" << true << QStringList{cloudflare, quad9, google};
        QTest::newRow("DoT") << "dot"
                             << "google"
                             << ""
                             << "" << false << QStringList{"dot:dns.google:853"};
        // The profile replaces both the transport and the provider set in the general
        // configuration.
        QTest::newRow("a network's profile picks the transport")
            << "doh"
            << "quad9"
            << ""
            << "dot/cloudflare" << false << QStringList{"dot:cloudflare-dns.com:853"};
        // A custom resolver stands even when the network has a profile. The host is lowered, while
        // the path and query are kept.
        QTest::newRow("custom DoH with a port and query")
            << "custom"
            << "quad9"
            << "https://Resolver.example:8443/q?x=1"
            << "dot/cloudflare" << false << QStringList{"doh:resolver.example:8443/q?x=1"};
        // The `dot=` prefix belongs to this table only; the test strips it to decide which field
        // to fill. The fallbacks use DoT as well, matching the custom resolver's transport.
        QTest::newRow("custom DoT host:port") << "custom"
                                              << "quad9"
                                              << "dot=localhost:8853"
                                              << "" << true
                                              << QStringList{"dot:localhost:8853", "dot:dns.quad9.net:853",
                                                             "dot:cloudflare-dns.com:853", "dot:dns.google:853"};
        // System mode gives no encrypted upstreams, even with fallback switched on.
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
        // The profile is filled in only when the row names one. Its text splits at the slash, so
        // "dot/cloudflare" gives the mode DoT and the resolver "cloudflare".
        if (!profile.isEmpty()) {
            config.profile.id = QStringLiteral("network_profile");
            config.profile.dns.mode = profile.startsWith("dot") ? DnsProfileMode::dot : DnsProfileMode::doh;
            config.profile.dns.resolver = profile.section('/', 1);
        }
        // The configuration is turned into JSON and read back, so the names of the JSON fields are
        // tested along with the choice of upstreams.
        const auto parsed = EngineSettings::fromConfig(config.toJson());
        // `fromConfig` returns either settings or an error text. Checking first gives a clean test
        // failure, where `std::get` on the wrong kind would throw.
        QVERIFY(std::holds_alternative<EngineSettings>(parsed));
        const EngineSettings &settings = std::get<EngineSettings>(parsed);
        QStringList got;
        for (const UpstreamTarget &target : settings.upstreams)
            got << target.label();
        QCOMPARE(got, labels);
        // `plain` is set in system mode alone, the one mode whose upstream list is empty in these
        // rows.
        QCOMPARE(settings.plain, mode == "system");
        // Catalogue resolvers are reached by their listed addresses, never looked up.
        for (const UpstreamTarget &target : settings.upstreams)
            QVERIFY2(!target.addresses.isEmpty() || target.host == "resolver.example", qPrintable(target.label()));
    }

    void refusesConfigurationsItCannotUse()
    {
        // Valid JSON of the wrong shape, an array where an object is expected, comes back as an
        // error text.
        QVERIFY(std::holds_alternative<QString>(EngineSettings::fromConfig(nlohmann::ordered_json::array())));
        EngineConfig config;
        config.dns.mode = DnsMode::custom;
        // A custom DoH address must use https; with http the queries would travel unencrypted.
        config.dns.customDohUrl = QStringLiteral("http://plain.example/dns-query");
        QVERIFY(std::holds_alternative<QString>(EngineSettings::fromConfig(config.toJson())));
        // The bad URL is removed first, so that the next refusal can only come from the DoT host.
        config.dns.customDohUrl.clear();
        config.dns.customDotHost = QStringLiteral("host/with/path");
        QVERIFY(std::holds_alternative<QString>(EngineSettings::fromConfig(config.toJson())));
    }

    void usesTablesOfEnabledCategoriesOnly()
    {
        EngineConfig config;
        // Only these two categories are switched on, while tables for three are configured. The
        // ads table must therefore be missing from the settings.
        config.blocklists = {BlockCategory::malware, BlockCategory::custom};
        config.tables.emplace(QStringLiteral("urlhaus_hostfile"), QStringLiteral("/t/malware.txt"));
        config.tables.emplace(QStringLiteral("stevenblack_unified"), QStringLiteral("/t/ads.txt"));
        config.tables.emplace(QStringLiteral("my_own_list"), QStringLiteral("/t/mine.txt"));
        config.domainRules = {DomainRule{QStringLiteral("*.x.test"), RuleAction::allow}};
        // The JSON is edited after conversion because the rule added next lacks a field that the
        // typed configuration would write.
        nlohmann::ordered_json json = config.toJson();
        json["domain_rules"].push_back({{"action", "block"}}); // no pattern: skipped
        const auto settings = std::get<EngineSettings>(EngineSettings::fromConfig(json));
        // The tables keep the order in which they were configured. The malware list becomes a
        // threat and the user's own list a tracker, which decides the verdict the filter gives.
        QCOMPARE(settings.tables.size(), std::size_t(2));
        QCOMPARE(settings.tables[0].id, QStringLiteral("urlhaus_hostfile"));
        QCOMPARE(settings.tables[0].kind, BlockKind::threat);
        QCOMPARE(settings.tables[1].id, QStringLiteral("my_own_list"));
        QCOMPARE(settings.tables[1].kind, BlockKind::tracker);
        // The incomplete rule costs only itself: the settings as a whole are still accepted.
        QCOMPARE(settings.rules.size(), std::size_t(1));
        // The second member is true for an allowing rule, the same sense as the flag that
        // `addRule` takes.
        QVERIFY(settings.rules[0].second);
    }
};

// Generates a `main` that runs the tests without a GUI application, so no display is needed. The
// moc output is included after it because the class is declared in a .cpp and has no header to
// process.
QTEST_GUILESS_MAIN(TestEngineCore)
#include "test_engine_core.moc"
