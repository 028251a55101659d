#pragma once

#include "core/engine_settings.h"
#include "forwarder_options.h"
#include "net/pending_query.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>

namespace halyard::engine {

class Upstream;

// Where an upstream's outcomes go: the forwarder.
class UpstreamSink {
public:
    virtual ~UpstreamSink() = default;
    virtual void answered(const PendingQueryPtr &query, Upstream &upstream, std::string answer) = 0;
    virtual void failed(const PendingQueryPtr &query, Upstream &upstream) = 0;
};

// Looks up a host of the user's own through a catalogue resolver.
using HostLookup = std::function<QCoro::Task<QStringList>(QString host)>;

// One resolver the engine forwards to. After a failure it rests, for a time
// that doubles with every failure in a row, so that while it is down queries
// go straight to the next one instead of waiting on it.
class Upstream : public QObject {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;

    Upstream(QString label, UpstreamSink &sink);
    ~Upstream() override;

    const QString &label() const { return m_label; }

    // Sends `query` (its message, its ID the upstream's business) and later
    // calls the sink exactly once unless the query is done by then.
    virtual void send(const PendingQueryPtr &query) = 0;
    // Closes the connection; queries in flight and waiting are failed.
    virtual void reset() = 0;
    // The network changed: what failed before may work now.
    void forgetFailures() { markAnswered(m_lastAnswer); }

    bool usable(Clock::time_point now) const { return now >= m_restUntil; }
    // Counted once per outage: the first failure starts the rest, later
    // ones in it change nothing.
    void markFailed(Clock::time_point now);
    void markAnswered(Clock::time_point now);
    Clock::time_point lastAnswer() const { return m_lastAnswer; }
    bool failing() const { return m_failures > 0; }

    static constexpr std::chrono::milliseconds firstRest{250};
    static constexpr std::chrono::milliseconds longestRest{8000};

protected:
    UpstreamSink &m_sink;

private:
    QString m_label;
    int m_failures = 0;
    Clock::time_point m_restUntil{};
    Clock::time_point m_lastAnswer{};
};

} // namespace halyard::engine
