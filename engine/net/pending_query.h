#pragma once

#include "core/dns_message.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace halyard::engine {

class Upstream;

// One client query on its way through the upstreams. Whoever answers first
// wins; everything after that finds it done.
struct PendingQuery {
    using Clock = std::chrono::steady_clock;

    DnsQuery query;
    // What the upstreams get (ID 0, see upstreamQuery); emptied once done.
    std::string message;
    // What it counts for against the forwarder's bound on pending bytes.
    std::size_t cost = 0;
    std::string cacheKey;
    // Hands the finished answer to the client (over UDP or TCP); the answer
    // already carries the client's ID and question.
    std::function<void(std::string answer)> reply;
    bool overUdp = true;

    bool done = false;
    // The forwarder's place in its chain of upstreams.
    std::size_t nextUpstream = 0;
    Upstream *current = nullptr;
    Clock::time_point attemptStarted;
    Clock::time_point attemptDeadline;
    // A connection that went away under it may send it once more.
    bool resent = false;
};

using PendingQueryPtr = std::shared_ptr<PendingQuery>;

} // namespace halyard::engine
