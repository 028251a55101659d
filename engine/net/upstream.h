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
#include <optional>

namespace halyard::engine {

class Upstream;

// Where an upstream's outcomes go: the forwarder.
class UpstreamSink {
public:
    virtual ~UpstreamSink() = default;
    virtual void answered(const PendingQueryPtr &query, Upstream &upstream, std::string answer) = 0;
    // The upstream is down, unreachable or broke its protocol.
    virtual void failed(const PendingQueryPtr &query, Upstream &upstream) = 0;
    // The upstream is fine but could not answer this one query (an HTTP
    // 4xx for its request, its stream reset): the query's failure only.
    virtual void rejected(const PendingQueryPtr &query, Upstream &upstream) = 0;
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

    Upstream(QString label, QString name, UpstreamSink &sink);
    ~Upstream() override;

    // Who it is: two upstreams with the same label are the same one.
    const QString &label() const { return m_label; }
    // What the status and the log call it: transport, host and port, never
    // a DoH path, whose query may carry an account's token.
    const QString &name() const { return m_name; }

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
    // A query sent at `sent` got nothing back within the limit, and neither
    // did anything else since. One such query is that query's own (a name
    // the upstream will not answer); a second in a row with no answer
    // between them means the upstream stalled. True then.
    bool silentOn(Clock::time_point sent);

    static constexpr std::chrono::milliseconds firstRest{250};
    static constexpr std::chrono::milliseconds longestRest{8000};

protected:
    UpstreamSink &m_sink;

private:
    QString m_label;
    QString m_name;
    std::optional<Clock::time_point> m_silentSince;
    int m_failures = 0;
    Clock::time_point m_restUntil{};
    Clock::time_point m_lastAnswer{};
};

} // namespace halyard::engine
