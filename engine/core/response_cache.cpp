#include "core/response_cache.h"

#include <algorithm>

namespace halyard::engine {

namespace {

// The list node, the index slot and the allocations' own overhead: roughly
// what an entry costs beyond its bytes, so the byte bound means memory.
constexpr std::size_t entryOverhead = 160;

void write32(std::string &bytes, std::uint32_t at, std::uint32_t value)
{
    bytes[at] = char(value >> 24);
    bytes[at + 1] = char((value >> 16) & 0xff);
    bytes[at + 2] = char((value >> 8) & 0xff);
    bytes[at + 3] = char(value & 0xff);
}

} // namespace

ResponseCache::ResponseCache(std::size_t maxEntries, std::size_t maxBytes)
    : m_maxEntries(std::max<std::size_t>(1, maxEntries)), m_maxBytes(maxBytes)
{}

std::string ResponseCache::keyOf(const DnsQuery &query)
{
    std::string key;
    key.reserve(query.lowerName.size() + 6);
    key += query.lowerName;
    key.push_back('\0');
    key.push_back(char(query.qtype >> 8));
    key.push_back(char(query.qtype & 0xff));
    key.push_back(char(query.qclass >> 8));
    key.push_back(char(query.qclass & 0xff));
    key.push_back(char((query.hasEdns ? 1 : 0) | (query.dnssecOk ? 2 : 0) | (query.checkingDisabled ? 4 : 0)));
    return key;
}

std::size_t ResponseCache::Entry::cost() const
{
    return key.size() + answer.size() + ttls.size() * sizeof(ttls.front()) + entryOverhead;
}

bool ResponseCache::take(const std::string &key, Clock::time_point now, std::string &answer)
{
    const auto found = m_index.find(std::string_view(key));
    if (found == m_index.end())
        return false;
    const Order::iterator it = found->second;
    if (now >= it->expires) {
        erase(it);
        return false;
    }
    m_order.splice(m_order.begin(), m_order, it);
    answer = it->answer;
    const auto elapsed = std::uint32_t(std::chrono::duration_cast<std::chrono::seconds>(now - it->stored).count());
    if (elapsed > 0) {
        for (const auto &[offset, ttl] : it->ttls)
            write32(answer, offset, ttl > elapsed ? ttl - elapsed : 0);
    }
    return true;
}

void ResponseCache::put(std::string key, std::string_view answer, const AnswerFacts &facts, Clock::time_point now)
{
    if (!facts.cacheTtl || m_maxBytes == 0)
        return;
    if (const auto found = m_index.find(std::string_view(key)); found != m_index.end())
        erase(found->second);
    Entry entry{std::move(key), std::string(answer), facts.ttls, now, now + std::chrono::seconds(*facts.cacheTtl)};
    // The TTLs are written back on every take; keep them as they came.
    for (const auto &[offset, ttl] : entry.ttls)
        write32(entry.answer, offset, ttl);
    if (entry.cost() > m_maxBytes)
        return;
    m_bytes += entry.cost();
    m_order.push_front(std::move(entry));
    m_index.emplace(std::string_view(m_order.front().key), m_order.begin());
    evictUntilFits();
}

void ResponseCache::clear()
{
    m_index.clear();
    m_order.clear();
    m_bytes = 0;
}

void ResponseCache::evictUntilFits()
{
    while (!m_order.empty() && (m_index.size() > m_maxEntries || m_bytes > m_maxBytes))
        erase(std::prev(m_order.end()));
}

void ResponseCache::erase(Order::iterator it)
{
    m_bytes -= it->cost();
    m_index.erase(std::string_view(it->key));
    m_order.erase(it);
}

} // namespace halyard::engine
