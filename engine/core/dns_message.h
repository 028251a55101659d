#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halyard::engine {

namespace rcode {
inline constexpr int noError = 0;
inline constexpr int formErr = 1;
inline constexpr int servFail = 2;
inline constexpr int nxDomain = 3;
inline constexpr int notImp = 4;
inline constexpr int refused = 5;
// Extended (RFC 6891): the upper eight bits travel in the OPT record.
inline constexpr int badVers = 16;
} // namespace rcode

inline constexpr std::size_t headerSize = 12;
// The largest message DNS can carry over TCP, and so anywhere.
inline constexpr std::size_t maxMessageSize = 65535;
// What we offer clients and upstreams over UDP (the 2020 DNS flag day's figure).
inline constexpr std::uint16_t ourUdpSize = 1232;

// One client query, read from bytes nobody vouches for. Names are kept as
// wire bytes: `questionWire` exactly as sent (case included, so an answer can
// carry it back), `lowerName` folded to lower case for keys and rules, a dot
// or backslash inside a label escaped as in zone files ("x\.y" is one
// label), so that two different names never read as the same text.
struct DnsQuery {
    std::uint16_t id = 0;
    std::uint16_t flags = 0;
    std::string questionWire; // name, type and class as sent
    std::string lowerName;    // dotted, lower case, no trailing dot ("" for the root), escaped
    std::uint16_t qtype = 0;
    std::uint16_t qclass = 0;
    bool hasEdns = false;
    bool dnssecOk = false;
    bool checkingDisabled = false;
    std::uint8_t ednsVersion = 0;
    // Largest UDP answer the client takes: 512 without EDNS.
    std::uint16_t udpSize = 512;
    // The client's EDNS options that travel on, as they came (code, length,
    // data each): not its Client Subnet, which would tell every upstream
    // where the client is, nor what is only between it and us (cookie,
    // keepalive, padding).
    std::string forwardedOptions;
};

// Why a message is not a query we answer normally.
enum class QueryProblem {
    none,
    tooShort,   // not even a header: nothing to answer
    isAnswer,   // QR set: never answer an answer (it would loop)
    notQuery,   // opcode other than QUERY: NOTIMP
    malformed,  // FORMERR (a question, record or EDNS option that does not hold together)
    badVersion, // an EDNS version we do not speak: BADVERS
    // A name whose labels hold so many dots that its escaped text passes
    // what a name's text may be (254): REFUSED rather than keys and rules
    // without a bound.
    unsupported,
};

struct QueryParse {
    QueryProblem problem = QueryProblem::none;
    DnsQuery query; // id and flags are set whenever there was a header
};

QueryParse parseQuery(std::string_view bytes);

// Reply with only a header, the question when there is one, and our OPT when
// the client spoke EDNS. For FORMERR, NOTIMP, SERVFAIL, REFUSED and TC.
std::string errorReply(const DnsQuery &query, int rcode, bool withQuestion = true);
// The header-only FORMERR for a message whose question could not be read.
std::string formErrReply(std::uint16_t id, std::uint16_t flags);
// An empty truncated reply: the client asks again over TCP.
std::string truncatedReply(const DnsQuery &query);

// The fixed answer for a blocked name: 0.0.0.0 for A, :: for AAAA, and an
// empty NOERROR for every other type.
std::string blockedReply(const DnsQuery &query, std::uint32_t ttl);

// The query we send upstream for `query`, with ID 0: its question and flags,
// and our own OPT (every upstream query has one) carrying the client's DO bit
// and forwarded options, padded to a multiple of 128 bytes (RFC 7830 with
// the block length of RFC 8467) so an encrypted query's size tells little of
// its name.
std::string upstreamQuery(const DnsQuery &query);
// The same query without its padding, for a plain upstream where it hides
// nothing.
std::string unpaddedQuery(std::string_view upstream, const DnsQuery &query);
inline constexpr std::size_t paddingBlock = 128;

// `message` with its ID replaced.
std::string withId(std::string_view message, std::uint16_t id);
void setId(std::string &message, std::uint16_t id);
std::uint16_t messageId(std::string_view message);

// What a cache needs of an upstream answer.
struct AnswerFacts {
    int rcode = 0;
    bool truncated = false;
    // Offsets of every TTL in the answer, authority and additional sections
    // (OPT excluded), and the values found there.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> ttls;
    // How long the answer may be kept: the smallest TTL for a positive
    // answer; for NXDOMAIN and NODATA min(SOA TTL, SOA MINIMUM) of the
    // authority SOA (RFC 2308); none when it must not be kept.
    std::optional<std::uint32_t> cacheTtl;
    // Where the OPT record lies, begin and end, when there is one.
    std::optional<std::pair<std::size_t, std::size_t>> opt;
};

// Checks that `answer` is a well-formed response to `query` (same question,
// name case aside) and reads what a cache needs. None when it is not.
std::optional<AnswerFacts> inspectAnswer(std::string_view answer, const DnsQuery &query);

// Takes the OPT record out of an answer whose `facts` say where it is, for a
// client that did not speak EDNS (its query went upstream with our OPT);
// the facts are read again. False when what is left does not read.
bool removeOpt(std::string &answer, AnswerFacts &facts, const DnsQuery &query);

// Writes the client's question bytes over the answer's (same length), so
// the client gets back the case it asked with.
void copyQuestion(std::string &answer, const DnsQuery &query);

} // namespace halyard::engine
