/*
 * Reads and writes DNS messages as raw bytes, for the client's side and the upstream's.
 * parseQuery() checks a client's message and fills the DnsQuery from which the reply builders and
 * upstreamQuery() work. inspectAnswer() holds an upstream's answer against that same query and
 * returns offsets, TTLs and a cache lifetime. Those offsets belong to the exact bytes inspected,
 * which is why removeOpt() inspects again after cutting. The functions share no mutable state, and
 * the read helpers check no bounds, so their callers must prove the length first.
 */
#include "core/dns_message.h"

#include <algorithm>
#include <cstring>

namespace halyard::engine {

namespace {

constexpr std::uint16_t flagQr = 0x8000;
constexpr std::uint16_t flagTc = 0x0200;
constexpr std::uint16_t flagRd = 0x0100;
constexpr std::uint16_t flagRa = 0x0080;
constexpr std::uint16_t flagAd = 0x0020;
constexpr std::uint16_t flagCd = 0x0010;
constexpr std::uint16_t typeOpt = 41;
constexpr std::uint16_t optionClientSubnet = 8;
constexpr std::uint16_t optionCookie = 10;
constexpr std::uint16_t optionKeepalive = 11;
constexpr std::uint16_t optionPadding = 12;
constexpr std::uint16_t typeSoa = 6;
constexpr std::uint16_t typeA = 1;
constexpr std::uint16_t typeAaaa = 28;
constexpr std::uint16_t classIn = 1;
// Longer than any TTL worth keeping (RFC 8767 suggests a week at most); a
// day keeps a stale answer from living on after the resolver changed it.
constexpr std::uint32_t maxCacheTtl = 86400;

std::uint16_t read16(std::string_view bytes, std::size_t at)
{
    // The casts stop a byte of 0x80 or more from being sign-extended where char is signed.
    return std::uint16_t((std::uint8_t(bytes[at]) << 8) | std::uint8_t(bytes[at + 1]));
}

std::uint32_t read32(std::string_view bytes, std::size_t at)
{
    return (std::uint32_t(std::uint8_t(bytes[at])) << 24) | (std::uint32_t(std::uint8_t(bytes[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(bytes[at + 2])) << 8) | std::uint32_t(std::uint8_t(bytes[at + 3]));
}

void put16(std::string &out, std::uint16_t value)
{
    out.push_back(char(value >> 8));
    out.push_back(char(value & 0xff));
}

void put32(std::string &out, std::uint32_t value)
{
    put16(out, std::uint16_t(value >> 16));
    put16(out, std::uint16_t(value & 0xffff));
}

// Offset just past the name at `at`; a compression pointer ends it. None
// when the name runs past the message or a label is malformed.
std::optional<std::size_t> skipName(std::string_view bytes, std::size_t at)
{
    // Counts labels with their length bytes. A pointer is not followed, so a loop of pointers
    // cannot trap the walk. For 3 'w' 'w' 'w' 0 at offset 12 the result is 17.
    std::size_t length = 0;
    while (at < bytes.size()) {
        const auto label = std::uint8_t(bytes[at]);
        if (label == 0)
            return at + 1;
        if ((label & 0xc0) == 0xc0)
            return at + 2 <= bytes.size() ? std::optional(at + 2) : std::nullopt;
        if (label & 0xc0)
            return std::nullopt; // the reserved label types
        length += label + 1;
        if (length > 255)
            return std::nullopt;
        at += label + 1;
    }
    return std::nullopt;
}

bool sameQuestion(std::string_view answer, std::string_view question)
{
    // The question must hold at least its type and class, or size() - 4 below would wrap around.
    if (answer.size() < headerSize + question.size())
        return false;
    const std::string_view theirs = answer.substr(headerSize, question.size());
    // The name is compared without regard to ASCII case; type and class exactly.
    const std::size_t nameEnd = question.size() - 4;
    // Length bytes go through the folding too, but a plain label's length is at most 63 and 'A' is
    // 65, so they are compared unchanged.
    for (std::size_t i = 0; i < question.size(); ++i) {
        char a = theirs[i];
        char b = question[i];
        if (i < nameEnd) {
            if (a >= 'A' && a <= 'Z')
                a = char(a + 32);
            if (b >= 'A' && b <= 'Z')
                b = char(b + 32);
        }
        if (a != b)
            return false;
    }
    return true;
}

void putHeader(std::string &out, const DnsQuery &query, int rcode, std::uint16_t extraFlags, std::uint16_t questions,
               std::uint16_t answers)
{
    put16(out, query.id);
    // Opcode, RD and CD come back as the client sent them; AD is not copied. The last count
    // announces the OPT record that putOpt() must then append, so both test hasEdns.
    const std::uint16_t opcode = query.flags & 0x7800;
    put16(out,
          std::uint16_t(flagQr | opcode | (query.flags & (flagRd | flagCd)) | flagRa | extraFlags | (rcode & 0xf)));
    put16(out, questions);
    put16(out, answers);
    put16(out, 0);
    put16(out, query.hasEdns ? 1 : 0);
}

void putOpt(std::string &out, const DnsQuery &query, int rcode = 0)
{
    if (!query.hasEdns)
        return;
    out.push_back(0);
    put16(out, typeOpt);
    // In an OPT record the class field carries the UDP size and the TTL field the extended flags.
    // An rcode of 16 is split: 16 >> 4 puts 1 in the top byte here, and putHeader() writes the low
    // four bits, 0. The record takes 11 bytes.
    put16(out, ourUdpSize);
    // Extended RCODE, version 0, flags.
    put32(out, (std::uint32_t(rcode >> 4) << 24) | (query.dnssecOk ? 0x8000 : 0));
    put16(out, 0);
}

// The options of an OPT record must fill its data exactly, and those we read
// must hold together (RFC 7871 7.1.1 for a subnet, RFC 7873 5.2.2 for a
// cookie): a client sending otherwise gets FORMERR rather than having its
// bytes reach an upstream that would fail on them.
bool readOptions(std::string_view data, std::string &forwarded)
{
    std::size_t at = 0;
    while (at < data.size()) {
        if (at + 4 > data.size())
            return false;
        const std::uint16_t code = read16(data, at);
        const std::size_t length = read16(data, at + 2);
        if (at + 4 + length > data.size())
            return false;
        const std::string_view value = data.substr(at + 4, length);
        switch (code) {
        case optionClientSubnet: {
            if (length < 4)
                return false;
            const std::uint16_t family = read16(value, 0);
            const unsigned source = std::uint8_t(value[2]);
            const unsigned scope = std::uint8_t(value[3]);
            // Family 1 is IPv4 and 2 is IPv6; another leaves widest at 0 and is refused. A source
            // prefix of 24 bits needs (24 + 7) / 8 = 3 address bytes, so that option's length must
            // be 7.
            const unsigned widest = family == 1 ? 32 : family == 2 ? 128 : 0;
            if (widest == 0 || source > widest || scope != 0 || length - 4 != (source + 7) / 8)
                return false;
            break;
        }
        case optionCookie:
            if (length != 8 && (length < 16 || length > 40))
                return false;
            break;
        case optionKeepalive:
        case optionPadding: break;
        // The options named above stay out of `forwarded`; another one is copied whole, with its
        // 4-byte code and length.
        default: forwarded.append(data.substr(at, 4 + length));
        }
        at += 4 + length;
    }
    return true;
}

} // namespace

QueryParse parseQuery(std::string_view bytes)
{
    QueryParse result;
    if (bytes.size() < headerSize) {
        result.problem = QueryProblem::tooShort;
        return result;
    }
    DnsQuery &query = result.query;
    query.id = read16(bytes, 0);
    query.flags = read16(bytes, 2);
    if (query.flags & flagQr) {
        result.problem = QueryProblem::isAnswer;
        return result;
    }
    if ((query.flags & 0x7800) != 0) {
        result.problem = QueryProblem::notQuery;
        return result;
    }
    // From here on a plain return reports malformed, until the name proves too long or all checks
    // have passed.
    result.problem = QueryProblem::malformed;
    if (bytes.size() > maxMessageSize || read16(bytes, 4) != 1 || read16(bytes, 6) != 0 || read16(bytes, 8) != 0)
        return result;
    const std::uint16_t additional = read16(bytes, 10);
    // OPT, and room for a cookie-less signature; more is not a stub's query.
    if (additional > 2)
        return result;

    std::size_t at = headerSize;
    std::string name;
    name.reserve(64);
    std::size_t wireLength = 0;
    while (true) {
        if (at >= bytes.size())
            return result;
        const auto label = std::uint8_t(bytes[at]);
        ++at;
        ++wireLength;
        if (label == 0)
            break;
        // A question has nothing before it to point at.
        if (label > 63 || at + label > bytes.size())
            return result;
        wireLength += label;
        if (wireLength > 255)
            return result;
        if (!name.empty())
            name.push_back('.');
        for (std::size_t i = 0; i < label; ++i) {
            char c = bytes[at + i];
            if (c >= 'A' && c <= 'Z')
                c = char(c + 32);
            // The one label "x.y" is not the two labels "x" and "y".
            if (c == '.' || c == '\\')
                name.push_back('\\');
            name.push_back(c);
        }
        at += label;
    }
    if (at + 4 > bytes.size())
        return result;
    // Escaping lengthens the text, so a name that fits on the wire may still be over this limit.
    // It is returned before questionWire is set, so errorReply() writes no question for it.
    if (name.size() > 254) {
        result.problem = QueryProblem::unsupported;
        return result;
    }
    query.qtype = read16(bytes, at);
    query.qclass = read16(bytes, at + 2);
    at += 4;
    query.questionWire.assign(bytes.substr(headerSize, at - headerSize));
    query.lowerName = std::move(name);
    query.checkingDisabled = query.flags & flagCd;

    for (std::uint16_t i = 0; i < additional; ++i) {
        const auto afterName = skipName(bytes, at);
        // Ten bytes follow a record's name: type 2, class 2, TTL 4 and data length 2.
        if (!afterName || *afterName + 10 > bytes.size())
            return result;
        const std::uint16_t type = read16(bytes, *afterName);
        const std::size_t rdataLength = read16(bytes, *afterName + 8);
        const std::size_t end = *afterName + 10 + rdataLength;
        if (end > bytes.size())
            return result;
        if (type == typeOpt) {
            // One OPT, owned by the root (RFC 6891 6.1.1).
            if (query.hasEdns || *afterName != at + 1)
                return result;
            query.hasEdns = true;
            query.udpSize = std::max<std::uint16_t>(512, read16(bytes, *afterName + 2));
            query.ednsVersion = std::uint8_t(bytes[*afterName + 5]);
            // The TTL field is read as extended rcode, version, then flags, whose top bit asks for
            // DNSSEC records.
            query.dnssecOk = read32(bytes, *afterName + 4) & 0x8000;
            if (!readOptions(bytes.substr(*afterName + 10, rdataLength), query.forwardedOptions))
                return result;
        }
        at = end;
    }
    if (at != bytes.size())
        return result;
    // RFC 6891 6.1.3: a version we do not implement is answered BADVERS.
    result.problem = query.ednsVersion != 0 ? QueryProblem::badVersion : QueryProblem::none;
    return result;
}

std::string errorReply(const DnsQuery &query, int rcode, bool withQuestion)
{
    std::string out;
    out.reserve(headerSize + query.questionWire.size() + 11);
    // The count in the header must match what is written, so a query refused before its question
    // was stored gets 0.
    const bool question = withQuestion && !query.questionWire.empty();
    putHeader(out, query, rcode, 0, question ? 1 : 0, 0);
    if (question)
        out += query.questionWire;
    putOpt(out, query, rcode);
    return out;
}

std::string formErrReply(std::uint16_t id, std::uint16_t flags)
{
    DnsQuery query;
    query.id = id;
    query.flags = flags;
    return errorReply(query, rcode::formErr, false);
}

std::string truncatedReply(const DnsQuery &query)
{
    std::string out;
    putHeader(out, query, rcode::noError, flagTc, 1, 0);
    out += query.questionWire;
    putOpt(out, query);
    return out;
}

std::string blockedReply(const DnsQuery &query, std::uint32_t ttl)
{
    const bool address = query.qclass == classIn && (query.qtype == typeA || query.qtype == typeAaaa);
    std::string out;
    out.reserve(headerSize + query.questionWire.size() + 28 + 11);
    putHeader(out, query, rcode::noError, 0, 1, address ? 1 : 0);
    out += query.questionWire;
    if (address) {
        put16(out, 0xc000 | headerSize); // the question's name
        put16(out, query.qtype);
        put16(out, classIn);
        put32(out, ttl);
        const std::uint16_t length = query.qtype == typeA ? 4 : 16;
        put16(out, length);
        out.append(length, '\0');
    }
    putOpt(out, query);
    return out;
}

std::string upstreamQuery(const DnsQuery &query)
{
    const std::size_t unpadded = headerSize + query.questionWire.size() + 11 + query.forwardedOptions.size();
    // Fills the message up to a multiple of paddingBlock, counting the padding option's own 4
    // bytes. If the block were 128, 60 unpadded bytes would give 64 % 128 = 64 and so 64 of
    // padding, 128 in all. The outer modulo turns a full block of padding into 0.
    const std::size_t padding = (paddingBlock - (unpadded + 4) % paddingBlock) % paddingBlock;
    std::string out;
    out.reserve(unpadded + 4 + padding);
    put16(out, 0);
    put16(out, query.flags & (flagRd | flagCd | flagAd));
    put16(out, 1);
    put16(out, 0);
    put16(out, 0);
    put16(out, 1);
    out += query.questionWire;
    out.push_back(0);
    put16(out, typeOpt);
    put16(out, ourUdpSize);
    put32(out, query.dnssecOk ? 0x8000 : 0);
    // The data length covers the forwarded options, the padding option's header and its bytes.
    // Padding is written last, which lets unpaddedQuery() drop it by cutting the end.
    put16(out, std::uint16_t(query.forwardedOptions.size() + 4 + padding));
    out += query.forwardedOptions;
    put16(out, optionPadding);
    put16(out, std::uint16_t(padding));
    out.append(padding, '\0');
    return out;
}

std::string unpaddedQuery(std::string_view upstream, const DnsQuery &query)
{
    const std::size_t opt = headerSize + query.questionWire.size();
    const std::size_t unpadded = opt + 11 + query.forwardedOptions.size();
    if (upstream.size() < unpadded)
        return std::string(upstream);
    std::string out(upstream.substr(0, unpadded));
    // The record's data length sits 9 bytes in, after name 1, type 2, class 2 and TTL 4. It must
    // shrink with the padding, or the message would claim data it lacks.
    out[opt + 9] = char(query.forwardedOptions.size() >> 8);
    out[opt + 10] = char(query.forwardedOptions.size() & 0xff);
    return out;
}

std::string withId(std::string_view message, std::uint16_t id)
{
    std::string out(message);
    setId(out, id);
    return out;
}

void setId(std::string &message, std::uint16_t id)
{
    if (message.size() >= 2) {
        message[0] = char(id >> 8);
        message[1] = char(id & 0xff);
    }
}

std::uint16_t messageId(std::string_view message)
{
    return message.size() >= 2 ? read16(message, 0) : 0;
}

std::optional<AnswerFacts> inspectAnswer(std::string_view answer, const DnsQuery &query)
{
    if (answer.size() < headerSize || answer.size() > maxMessageSize)
        return std::nullopt;
    const std::uint16_t flags = read16(answer, 2);
    if (!(flags & flagQr) || read16(answer, 4) != 1 || !sameQuestion(answer, query.questionWire))
        return std::nullopt;

    AnswerFacts facts;
    facts.rcode = flags & 0xf;
    facts.truncated = flags & flagTc;
    const std::uint16_t answers = read16(answer, 6);
    const std::uint16_t authority = read16(answer, 8);
    const std::uint16_t additional = read16(answer, 10);
    const std::uint32_t records = std::uint32_t(answers) + authority + additional;

    std::optional<std::uint32_t> smallest;
    std::optional<std::uint32_t> negative;
    std::size_t at = headerSize + query.questionWire.size();
    for (std::uint32_t i = 0; i < records; ++i) {
        const auto afterName = skipName(answer, at);
        if (!afterName || *afterName + 10 > answer.size())
            return std::nullopt;
        const std::uint16_t type = read16(answer, *afterName);
        const std::size_t rdataLength = read16(answer, *afterName + 8);
        const std::size_t end = *afterName + 10 + rdataLength;
        if (end > answer.size())
            return std::nullopt;
        if (type == typeOpt) {
            // RFC 6891 6.1.1: only ever in the additional section.
            if (i < std::uint32_t(answers) + authority || facts.opt)
                return std::nullopt;
            facts.opt = std::pair(at, end);
        } else {
            std::uint32_t ttl = read32(answer, *afterName + 4);
            // RFC 2181 8: a TTL with the top bit set means zero.
            if (ttl & 0x80000000u)
                ttl = 0;
            facts.ttls.emplace_back(std::uint32_t(*afterName + 4), ttl);
            if (i < answers)
                smallest = std::min(smallest.value_or(ttl), ttl);
            const bool inAuthority = i >= answers && i < std::uint32_t(answers) + authority;
            // An SOA's data ends in its minimum field, hence the last 4 bytes; 22 is two one-byte
            // names plus five 4-byte numbers. A TTL of 3600 with a minimum of 300 gives 300.
            if (inAuthority && type == typeSoa && rdataLength >= 22)
                negative = std::min(ttl, read32(answer, end - 4));
        }
        at = end;
    }
    // The whole message must be what the counts say: trailing bytes mean a
    // confused or hostile upstream.
    if (at != answer.size())
        return std::nullopt;

    std::optional<std::uint32_t> keep;
    if (!facts.truncated) {
        if (facts.rcode == rcode::noError && answers > 0) {
            // With answers above 0 `smallest` has a value, because an OPT record in that section
            // was refused, so *keep may be read. Other sections can lower it: 300 in the answer
            // and 60 in the additional section keep 60.
            keep = smallest;
            for (const auto &entry : facts.ttls)
                keep = std::min(*keep, entry.second);
        } else if (facts.rcode == rcode::nxDomain || (facts.rcode == rcode::noError && answers == 0)) {
            // Without a usable SOA `negative` is empty, and the denial gets no cache lifetime.
            keep = negative;
        }
    }
    // cacheTtl is left as it was for truncated answers, other rcodes and a lifetime of 0; 200000
    // is cut to 86400.
    if (keep && *keep > 0)
        facts.cacheTtl = std::min(*keep, maxCacheTtl);
    return facts;
}

bool removeOpt(std::string &answer, AnswerFacts &facts, const DnsQuery &query)
{
    if (!facts.opt)
        return true;
    // `facts` must describe these same bytes. After a false return the answer is already cut while
    // `facts` still describes the old one, so the two no longer belong together.
    answer.erase(facts.opt->first, facts.opt->second - facts.opt->first);
    const std::uint16_t additional = read16(answer, 10) - 1;
    answer[10] = char(additional >> 8);
    answer[11] = char(additional & 0xff);
    auto again = inspectAnswer(answer, query);
    if (!again)
        return false;
    facts = std::move(*again);
    return true;
}

void copyQuestion(std::string &answer, const DnsQuery &query)
{
    // sameQuestion() lets letter case differ, so this puts back the client's own spelling. Bytes
    // are replaced one for one, so offsets into the answer still hold.
    if (answer.size() >= headerSize + query.questionWire.size())
        std::memcpy(answer.data() + headerSize, query.questionWire.data(), query.questionWire.size());
}

} // namespace halyard::engine
