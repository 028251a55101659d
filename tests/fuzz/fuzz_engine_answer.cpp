// What an upstream sends the engine: the answer reader, and the cache that
// keeps what it accepts. The query is the answer's own question, so every
// input is read as an answer to something.

#include "fuzz_check.h"

#include "core/dns_message.h"
#include "core/response_cache.h"

#include <cstdint>
#include <string>

using namespace halyard::engine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string answer(reinterpret_cast<const char *>(data), size);
    if (size < headerSize)
        return 0;

    // The question as a stub would have asked it: header, then the answer's
    // question bytes, cut where a question would end.
    std::string asked = answer.substr(0, headerSize);
    asked[2] = 0x01;
    asked[3] = 0x00;
    asked[4] = 0;
    asked[5] = 1;
    for (int i = 6; i < 12; ++i)
        asked[std::size_t(i)] = 0;
    std::size_t end = headerSize;
    while (end < size && data[end] != 0 && data[end] < 64)
        end += data[end] + 1;
    if (end + 5 > size)
        return 0;
    asked.append(answer, headerSize, end + 5 - headerSize);
    const QueryParse parse = parseQuery(asked);
    if (parse.problem != QueryProblem::none)
        return 0;
    const DnsQuery &query = parse.query;

    const auto facts = inspectAnswer(answer, query);
    if (!facts)
        return 0;
    for (const auto &[offset, ttl] : facts->ttls) {
        FUZZ_CHECK(offset + 4 <= size, "a TTL outside the answer");
        FUZZ_CHECK(ttl < 0x80000000u, "a TTL with the top bit kept");
    }
    FUZZ_CHECK(!facts->cacheTtl || (*facts->cacheTtl > 0 && *facts->cacheTtl <= 86400), "a cache time out of range");
    FUZZ_CHECK(!facts->cacheTtl || !facts->truncated, "a truncated answer kept");

    // Kept and taken out a second later: same size, the same question, still
    // an answer to it, every TTL one less (or zero).
    ResponseCache cache(4, 1 << 20);
    const auto now = ResponseCache::Clock::now();
    const std::string key = ResponseCache::keyOf(query);
    cache.put(key, answer, *facts, now);
    std::string taken;
    if (cache.take(key, now + std::chrono::seconds(1), taken)) {
        FUZZ_CHECK(facts->cacheTtl.has_value(), "an answer kept without a cache time");
        FUZZ_CHECK(taken.size() == answer.size(), "the cache changed the answer's size");
        setId(taken, 0x4242);
        copyQuestion(taken, query);
        const auto again = inspectAnswer(taken, query);
        FUZZ_CHECK(again.has_value(), "a cached answer no longer reads");
        for (std::size_t i = 0; i < facts->ttls.size(); ++i) {
            const std::uint32_t before = facts->ttls[i].second;
            FUZZ_CHECK(again->ttls[i].second == (before > 0 ? before - 1 : 0), "a TTL not counted down");
        }
    }
    return 0;
}
