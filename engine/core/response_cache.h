#pragma once

#include "core/dns_message.h"

#include <chrono>
#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>

namespace halyard::engine {

// Answers kept for as long as their TTLs allow (RFC 2308 for the negative
// ones), bounded by entries and by bytes, the least recently used going
// first. An answer taken out has its TTLs counted down by the time it spent
// here, so a client never keeps it longer than its origin allowed.
class ResponseCache {
public:
    using Clock = std::chrono::steady_clock;

    ResponseCache(std::size_t maxEntries, std::size_t maxBytes);

    // The key of a question: name without case, type, class, and the two
    // things that change what an answer holds, the DO bit and EDNS itself.
    static std::string keyOf(const DnsQuery &query);

    // The answer for `key` ready to send but for its ID and question case,
    // or false when none is fresh.
    bool take(const std::string &key, Clock::time_point now, std::string &answer);
    // Keeps `answer` for `facts.cacheTtl` seconds; does nothing without one.
    void put(std::string key, std::string_view answer, const AnswerFacts &facts, Clock::time_point now);
    void clear();

    std::size_t entries() const { return m_index.size(); }
    std::size_t bytes() const { return m_bytes; }

private:
    // One allocation for what an entry holds: the key, the answer as it
    // came (its TTLs as the upstream gave them), then the offsets of those
    // TTLs, two bytes each. Memory per cached name is what a forwarder's
    // cache is judged by.
    struct Entry {
        std::string blob;
        std::uint16_t keyLength = 0;
        std::uint16_t answerLength = 0;
        Clock::time_point stored;
        Clock::time_point expires;

        std::string_view key() const { return std::string_view(blob).substr(0, keyLength); }
        std::size_t cost() const;
    };
    using Order = std::list<Entry>;

    void evictUntilFits();
    void erase(Order::iterator it);

    std::size_t m_maxEntries;
    std::size_t m_maxBytes;
    std::size_t m_bytes = 0;
    Order m_order; // most recently used first
    std::unordered_map<std::string_view, Order::iterator> m_index;
};

} // namespace halyard::engine
