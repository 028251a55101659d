#pragma once

#include <QString>

#include <nlohmann/json.hpp>

namespace halyard::engine {

// Where lookups go right now, as the control interface reports it.
enum class ForwardingState {
    idle,       // no configuration yet: the network's own servers answer
    forwarding, // the first encrypted upstream answers
    fallback,   // the first failed; another encrypted upstream answers
    failOpen,   // every encrypted upstream failed: the network's own servers answer
    failClosed, // every encrypted upstream failed: queries get SERVFAIL
    plain,      // the configuration asks for the network's own servers
};

// "idle", "forwarding", "fallback", "fail_open", "fail_closed", "plain".
QString forwardingStateName(ForwardingState state);

struct EngineCounters {
    quint64 queries = 0;
    quint64 cacheHits = 0;
    quint64 trackersBlocked = 0;
    quint64 threatsBlocked = 0;
};

struct ForwarderStatus {
    ForwardingState state = ForwardingState::idle;
    QString upstream; // what answers now: "doh:dns.quad9.net", "plain:192.0.2.1", empty when idle
    EngineCounters counters;
    // Lines of the installed tables that were not names, summed over tables.
    quint64 skippedTableLines = 0;

    nlohmann::ordered_json toJson() const;
};

} // namespace halyard::engine
