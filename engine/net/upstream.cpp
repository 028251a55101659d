#include "net/upstream.h"

#include <algorithm>

namespace halyard::engine {

Upstream::Upstream(QString label, QString name, UpstreamSink &sink)
    : m_sink(sink), m_label(std::move(label)), m_name(std::move(name))
{}

Upstream::~Upstream() = default;

void Upstream::markFailed(Clock::time_point now)
{
    if (now < m_restUntil)
        return;
    const auto rest = std::min<std::chrono::milliseconds>(firstRest * (1 << std::min(m_failures, 8)), longestRest);
    ++m_failures;
    m_restUntil = now + rest;
}

bool Upstream::silentOn(Clock::time_point sent)
{
    if (m_lastAnswer >= sent)
        return false;
    if (m_silentSince && *m_silentSince != sent && m_lastAnswer < *m_silentSince) {
        m_silentSince.reset();
        return true;
    }
    if (!m_silentSince || m_lastAnswer >= *m_silentSince)
        m_silentSince = sent;
    return false;
}

void Upstream::markAnswered(Clock::time_point now)
{
    m_silentSince.reset();
    m_failures = 0;
    m_restUntil = {};
    m_lastAnswer = now;
}

} // namespace halyard::engine
