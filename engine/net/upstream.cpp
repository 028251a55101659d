#include "net/upstream.h"

#include <algorithm>

namespace halyard::engine {

Upstream::Upstream(QString label, UpstreamSink &sink) : m_sink(sink), m_label(std::move(label)) {}

Upstream::~Upstream() = default;

void Upstream::markFailed(Clock::time_point now)
{
    if (now < m_restUntil)
        return;
    const auto rest = std::min<std::chrono::milliseconds>(firstRest * (1 << std::min(m_failures, 8)), longestRest);
    ++m_failures;
    m_restUntil = now + rest;
}

void Upstream::markAnswered(Clock::time_point now)
{
    m_failures = 0;
    m_restUntil = {};
    m_lastAnswer = now;
}

} // namespace halyard::engine
