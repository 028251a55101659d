#pragma once

#include "net/tls_upstream.h"

#include <string>
#include <unordered_map>

namespace halyard::engine {

// DNS over TLS (RFC 7858) on one connection, queries pipelined and matched
// to their answers by an ID of our own (RFC 7766 6.2.1.1): two clients may
// well have picked the same one.
class DotUpstream : public TlsUpstream {
    Q_OBJECT
public:
    DotUpstream(UpstreamTarget target, UpstreamSink &sink, const ForwarderOptions &options, HostLookup lookup);

    // Queries in flight on one connection; more wait for a fresh one.
    static constexpr std::size_t maxInFlight = 4096;

protected:
    void startSession() override;
    bool submit(const PendingQueryPtr &query) override;
    void onReadable() override;
    std::vector<PendingQueryPtr> takeInFlight() override;
    bool hasInFlight() const override { return !m_inFlight.empty(); }

private:
    std::unordered_map<std::uint16_t, PendingQueryPtr> m_inFlight;
    std::uint16_t m_nextId = 1;
    std::string m_buffer;
};

} // namespace halyard::engine
