#pragma once

#include "net/pending_query.h"

#include <string>
#include <string_view>

namespace halyard::engine {

// What the listeners hand every message to. Most answers are known at once
// (the cache, a blocked name, a malformed query): those come back at once
// and cost the listener nothing more; the rest become a PendingQuery, which
// the listener gives a way to reply and sends on.
class QueryHandler {
public:
    enum class Outcome { answered, dropped, forward };

    virtual ~QueryHandler() = default;
    virtual Outcome take(std::string_view message, bool overUdp, std::string &answer, PendingQueryPtr &pending) = 0;
    virtual void forward(const PendingQueryPtr &pending) = 0;
    // Trims an answer to what a UDP client said it takes (TC set past it).
    virtual void fitForUdp(std::string &answer, const DnsQuery &query) = 0;
};

} // namespace halyard::engine
