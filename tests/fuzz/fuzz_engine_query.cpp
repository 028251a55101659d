// What a stub sends the engine's listener: the query reader, and every
// answer the engine makes without an upstream read back as an answer to it.

#include "fuzz_check.h"

#include "core/dns_message.h"
#include "core/domain_filter.h"
#include "core/response_cache.h"

#include <cstdint>
#include <string_view>

using namespace halyard::engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view message(reinterpret_cast<const char *>(data), size);
    const QueryParse parse = parseQuery(message);
    if (parse.problem != QueryProblem::none) {
        FUZZ_CHECK(parse.problem != QueryProblem::tooShort || size < headerSize, "a whole header read as too short");
        if (parse.problem == QueryProblem::malformed) {
            const std::string formErr = formErrReply(parse.query.id, parse.query.flags);
            FUZZ_CHECK(formErr.size() == headerSize && formErr.compare(0, 2, message.substr(0, 2)) == 0,
                       "FORMERR without the client's ID");
        }
        return 0;
    }
    const DnsQuery &query = parse.query;
    FUZZ_CHECK(query.questionWire.size() + headerSize <= size, "a question longer than the message");
    FUZZ_CHECK(query.lowerName.size() <= 254, "a name longer than DNS allows");
    FUZZ_CHECK(query.udpSize >= 512, "a UDP size below 512");
    for (char c : query.lowerName)
        FUZZ_CHECK(!(c >= 'A' && c <= 'Z'), "upper case in the folded name");

    // Everything we answer on our own is a well-formed answer to the question.
    for (const std::string &reply : {errorReply(query, rcode::servFail), errorReply(query, rcode::refused),
                                     truncatedReply(query), blockedReply(query, 10)}) {
        const auto facts = inspectAnswer(reply, query);
        FUZZ_CHECK(facts.has_value(), "our own answer does not read back");
        FUZZ_CHECK(reply.compare(0, 2, message.substr(0, 2)) == 0, "our answer lost the client's ID");
    }
    std::string fitted = blockedReply(query, 10);
    FUZZ_CHECK(fitted.size() <= std::size_t(headerSize + query.questionWire.size() + 28 + 11),
               "a blocked answer larger than its parts");

    // Keys and rules take any name a query can carry.
    FUZZ_CHECK(!ResponseCache::keyOf(query).empty(), "an empty cache key");
    DomainFilter filter;
    filter.addRule("*.example.com", false);
    filter.addRule(query.lowerName, true);
    const bool underExample =
        query.lowerName.size() > 12 && query.lowerName.compare(query.lowerName.size() - 12, 12, ".example.com") == 0;
    FUZZ_CHECK(!filter.match(query.lowerName) || underExample, "a block where no rule covers the name");
    return 0;
}
