/*
 * Keeps DNS answers in a list ordered by last use, with an index from question key to list node.
 * put packs key, answer and TTL offsets into one string, and take copies the answer out and lowers
 * its TTLs in the copy, so the stored bytes never change. The index keys are views into those
 * strings, which is why a node must outlive its index slot.
 */
#include "core/response_cache.h"

#include <algorithm>

namespace halyard::engine {

namespace {

// The list node, the index slot and the allocations' own overhead: roughly
// what an entry costs beyond its bytes, so the byte bound means memory.
constexpr std::size_t entryOverhead = 128;

std::uint32_t read32(const std::string &bytes, std::uint32_t at)
{
    // char may be signed: without the step through uint8_t, a byte such as 0xff would spread ones
    // over the higher bits.
    return (std::uint32_t(std::uint8_t(bytes[at])) << 24) | (std::uint32_t(std::uint8_t(bytes[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(bytes[at + 2])) << 8) | std::uint32_t(std::uint8_t(bytes[at + 3]));
}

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
    // The six bytes are the zero byte, two each for type and class, and one of flags. EDNS with DO
    // but without CD gives 3.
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
    // Counts capacity, the memory really held. put adds this figure and erase subtracts it, so a
    // blob must not grow or shrink in between.
    return blob.capacity() + entryOverhead;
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
    // splice relinks the node without moving it, so the index's iterator and key view stay good.
    m_order.splice(m_order.begin(), m_order, it);
    const std::string_view blob(it->blob);
    answer.assign(blob.substr(it->keyLength, it->answerLength));
    const auto elapsed = std::uint32_t(std::chrono::duration_cast<std::chrono::seconds>(now - it->stored).count());
    if (elapsed > 0) {
        for (std::size_t at = std::size_t(it->keyLength) + it->answerLength; at + 1 < blob.size(); at += 2) {
            const std::uint32_t offset = (std::uint32_t(std::uint8_t(blob[at])) << 8) | std::uint8_t(blob[at + 1]);
            const std::uint32_t ttl = read32(answer, offset);
            // A TTL of 300 taken after 42.9 seconds leaves as 258, since `elapsed` is in whole
            // seconds.
            write32(answer, offset, ttl > elapsed ? ttl - elapsed : 0);
        }
    }
    return true;
}

void ResponseCache::put(std::string key, std::string_view answer, const AnswerFacts &facts, Clock::time_point now)
{
    // Both lengths are stored in 16 bits, hence the limits.
    if (!facts.cacheTtl || m_maxBytes == 0 || key.size() > 0xffff || answer.size() > maxMessageSize)
        return;
    // emplace below would not replace an existing key, so the old entry goes first. It is gone
    // even if the new one proves too big.
    if (const auto found = m_index.find(std::string_view(key)); found != m_index.end())
        erase(found->second);
    Entry entry;
    entry.keyLength = std::uint16_t(key.size());
    entry.answerLength = std::uint16_t(answer.size());
    entry.stored = now;
    entry.expires = now + std::chrono::seconds(*facts.cacheTtl);
    entry.blob.reserve(key.size() + answer.size() + 2 * facts.ttls.size());
    entry.blob.append(key);
    entry.blob.append(answer);
    // The TTLs are counted down from these on every take: kept as they came
    // (a TTL with its top bit set already read as zero).
    for (const auto &[offset, ttl] : facts.ttls) {
        // Offsets count from the start of the answer, which lies behind the key in the blob.
        write32(entry.blob, std::uint32_t(key.size()) + offset, ttl);
        entry.blob.push_back(char(offset >> 8));
        entry.blob.push_back(char(offset & 0xff));
    }
    if (entry.cost() > m_maxBytes)
        return;
    m_bytes += entry.cost();
    m_order.push_front(std::move(entry));
    // The key is taken from the node in the list, not from `entry`, whose string has been moved
    // away.
    m_index.emplace(m_order.front().key(), m_order.begin());
    evictUntilFits();
}

void ResponseCache::clear()
{
    // The index goes first, while the strings its keys point into still exist.
    m_index.clear();
    m_order.clear();
    m_bytes = 0;
}

void ResponseCache::evictUntilFits()
{
    // The newest entry is at the front and fits both bounds alone, so it survives.
    while (!m_order.empty() && (m_index.size() > m_maxEntries || m_bytes > m_maxBytes))
        erase(std::prev(m_order.end()));
}

void ResponseCache::erase(Order::iterator it)
{
    m_bytes -= it->cost();
    // Needs the node's own key, so the node is freed last.
    m_index.erase(it->key());
    m_order.erase(it);
}

} // namespace halyard::engine
