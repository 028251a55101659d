/*
 * Writes each DNS query to the TLS connection behind a two-byte length, under an ID picked here,
 * and cuts the answers back out of the byte stream. submit() files the query in m_inFlight under
 * that ID, and onReadable() finds it again by the ID in the answer. m_buffer keeps an unfinished
 * message between reads and must start empty on each connection, or the lengths would be read from
 * the wrong place.
 */
#include "net/dot_upstream.h"

#include <QRandomGenerator>

namespace halyard::engine {

DotUpstream::DotUpstream(UpstreamTarget target, UpstreamSink &sink, const ForwarderOptions &options, HostLookup lookup)
    : TlsUpstream(std::move(target), sink, options, std::move(lookup), {})
{}

void DotUpstream::startSession()
{
    m_buffer.clear();
    m_nextId = std::uint16_t(QRandomGenerator::global()->generate());
}

bool DotUpstream::submit(const PendingQueryPtr &query)
{
    if (m_inFlight.size() >= maxInFlight)
        return false;
    // Fewer than 4096 of the 65536 IDs are taken, so the search always ends; after 65535 the
    // counter wraps to 0.
    while (m_inFlight.count(m_nextId))
        ++m_nextId;
    const std::uint16_t id = m_nextId++;
    m_inFlight.emplace(id, query);
    const std::size_t size = query->message.size();
    // High byte first: a message of 300 bytes gets 1 and 44.
    const char length[2] = {char(size >> 8), char(size & 0xff)};
    queueWrite(length, 2);
    queueWrite(query->message.data(), size);
    patchId(size, id);
    return true;
}

void DotUpstream::onReadable()
{
    const QByteArray bytes = readAvailable();
    m_buffer.append(bytes.constData(), std::size_t(bytes.size()));
    std::size_t at = 0;
    // Every length is at most 65535, so the buffer never holds more than
    // one message and a bit beyond what is being read.
    while (m_buffer.size() - at >= 2) {
        const std::size_t length = (std::size_t(std::uint8_t(m_buffer[at])) << 8) | std::uint8_t(m_buffer[at + 1]);
        // The rest has not arrived: the length bytes stay in the buffer too, and the next read
        // starts from them again.
        if (m_buffer.size() - at - 2 < length)
            break;
        std::string message = m_buffer.substr(at + 2, length);
        at += 2 + length;
        const auto found = m_inFlight.find(messageId(message));
        if (found == m_inFlight.end())
            continue; // an answer to a query given up on, or noise
        PendingQueryPtr query = std::move(found->second);
        m_inFlight.erase(found);
        if (!query->done)
            m_sink.answered(query, *this, std::move(message));
    }
    m_buffer.erase(0, at);
}

std::vector<PendingQueryPtr> DotUpstream::takeInFlight()
{
    std::vector<PendingQueryPtr> queries;
    queries.reserve(m_inFlight.size());
    for (auto &[id, query] : m_inFlight)
        queries.push_back(std::move(query));
    m_inFlight.clear();
    m_buffer.clear();
    return queries;
}

} // namespace halyard::engine
