/*
 * Takes each DNS query through a fixed path: a listener calls take, which drops it, answers it
 * from the block rules or the cache, or hands back a pending query for forward. From there advance
 * sends it to one upstream after another, and answered, failed and rejected bring the outcome
 * back, with a timer standing in for upstreams that stay silent. Each path ends in finish, which
 * settles the accounts and calls the reply once. A new configuration is built beside the running
 * one and swapped in. Nothing here is locked, so all of it relies on running on the Forwarder's
 * own thread.
 */
#include "forwarder.h"

#include "core/domain_filter.h"
#include "core/engine_settings.h"
#include "core/response_cache.h"
#include "forwarder_options.h"
#include "net/doh_upstream.h"
#include "net/dot_upstream.h"
#include "net/link_servers.h"
#include "net/plain_upstream.h"
#include "net/query_handler.h"
#include "net/tcp_listener.h"
#include "net/udp_listener.h"

#include "models/dns_config.h"
#include "platform/detached_task.h"
#include "platform/log_categories.h"
#include "services/dns_wire.h"

#include <QCoroFuture>
#include <QFileInfo>
#include <QPointer>
#include <QPromise>
#include <QTimer>
#include <QUrl>

#include <deque>
#include <map>

namespace halyard::engine {

namespace {

using Clock = std::chrono::steady_clock;

// Queries on their way upstream at once, and the bytes they hold (a TCP
// query may be 64 KiB); past either, new ones get SERVFAIL at once rather
// than memory without end. The bytes leave with the query's answer.
constexpr std::size_t maxPending = 20000;
// 16 MiB over 20000 queries leaves about 838 bytes each, or 326 after the overhead below. Queries
// with small messages and keys therefore meet the count first, while 64 KiB ones meet the bytes
// first, at about 254 of them.
constexpr std::size_t maxPendingBytes = 16u << 20;
// What a pending query costs beyond its message: the query, its key, the
// closures and the upstreams' entries for it.
constexpr std::size_t pendingOverhead = 512;
// Answers kept: about 40 MiB at most, whatever the answers' sizes.
constexpr std::size_t cacheEntries = 200000;
constexpr std::size_t cacheBytes = 48u << 20;
// How long a blocked answer may be kept: short, so that lifting a block
// takes effect soon everywhere.
constexpr std::uint32_t blockedTtl = 10;
// The network's own servers are asked of resolved again after this.
constexpr auto linkServersLife = std::chrono::seconds(30);

// Tells which list of upstreams a pending query walks. A lookup finds the address of an upstream's
// own host, so it must not go through the encrypted list, where it could wait on the very upstream
// that waits for it.
enum class Chain { client, lookup };

// One sending of a query to one upstream. Entries stay queued when the query is answered or moves
// on, and expireAttempts sorts out the stale ones. The weak references keep the queue from holding
// a query alive or touching an upstream that was destroyed.
struct Attempt {
    Clock::time_point deadline;
    std::weak_ptr<PendingQuery> query;
    QPointer<Upstream> upstream;
};

// A loaded table, kept while a configuration uses it so that a change to
// the rules does not read every list again.
struct LoadedTable {
    qint64 size = -1;
    QDateTime modified;
    BlocklistFile table;
};

} // namespace

// No default case, so that a compiler can warn when a state is added without a name. The last
// return serves only values outside the enum.
QString forwardingStateName(ForwardingState state)
{
    switch (state) {
    case ForwardingState::idle: return QStringLiteral("idle");
    case ForwardingState::forwarding: return QStringLiteral("forwarding");
    case ForwardingState::fallback: return QStringLiteral("fallback");
    case ForwardingState::failOpen: return QStringLiteral("fail_open");
    case ForwardingState::failClosed: return QStringLiteral("fail_closed");
    case ForwardingState::plain: return QStringLiteral("plain");
    }
    return QStringLiteral("idle");
}

// The counters run from the Forwarder's construction on and survive a new configuration; only the
// skipped lines are summed afresh by each apply.
nlohmann::ordered_json ForwarderStatus::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["state"] = forwardingStateName(state).toStdString();
    json["upstream"] = upstream.toStdString();
    json["queries"] = counters.queries;
    json["cache_hits"] = counters.cacheHits;
    json["trackers_blocked"] = counters.trackersBlocked;
    json["threats_blocked"] = counters.threatsBlocked;
    json["skipped_table_lines"] = skippedTableLines;
    return json;
}

// Listeners and upstreams hold a reference to this object, as their handler and their sink, so it
// has to outlive both.
struct Forwarder::Private : QueryHandler, UpstreamSink {
    Forwarder *q;
    ForwarderOptions options;
    std::vector<std::unique_ptr<UdpListener>> udp;
    std::vector<std::unique_ptr<TcpListener>> tcp;

    nlohmann::ordered_json config;
    // Empty until the first successful apply. That is a working state of its own: nothing is
    // cached, and queries go to the network's own servers.
    std::optional<EngineSettings> settings;
    DomainFilter filter;
    ResponseCache cache{cacheEntries, cacheBytes};
    std::map<QString, LoadedTable> tables;

    // Kept in the order of the configuration, which is the order of trying; noteServedBy reads the
    // position to tell forwarding from fallback.
    std::vector<std::unique_ptr<Upstream>> encrypted;
    std::vector<std::unique_ptr<Upstream>> lookupUpstreams;
    std::vector<std::unique_ptr<PlainUpstream>> plain;
    Clock::time_point plainRead{};
    bool readingPlain = false;
    // Client queries that needed the network's servers before these were known. readPlain empties
    // the list, either sending each query on or ending it with SERVFAIL.
    std::vector<PendingQueryPtr> awaitingPlain;

    // Keyed by bare address, which holds because an entry lives only from forward or lookUp until
    // finish. Being listed also means being counted in `pending`, so finish gives back only what
    // was taken.
    std::map<PendingQuery *, Chain> chains;
    // Sorted by deadline without any effort: each entry gets the same timeout added to a clock
    // that never runs backwards, so the earliest is at the front.
    std::deque<Attempt> attempts;
    QTimer sweep;
    std::size_t pending = 0;
    std::size_t pendingBytes = 0;

    ForwarderStatus status;
    QTimer countersTimer;

    Private(Forwarder *owner, const ForwarderOptions &given) : q(owner), options(given)
    {
        // The sweep sets how late a timeout may be noticed: with the default 2500 ms, a silent
        // upstream is given up after roughly 2500 to 2550 ms.
        sweep.setInterval(50);
        QObject::connect(&sweep, &QTimer::timeout, q, [this] { expireAttempts(); });
        countersTimer.setSingleShot(true);
        countersTimer.setInterval(250);
        QObject::connect(&countersTimer, &QTimer::timeout, q, [this] { emit q->countersChanged(); });
        for (const QString &server : options.linkServers) {
            const auto [address, port] = splitServer(server);
            if (!address.isNull())
                plain.push_back(std::make_unique<PlainUpstream>(address, port, *this, plainPatience()));
        }
    }

    // How long a plain query's socket waits for a late answer after the
    // forwarder moved the query on.
    std::chrono::milliseconds plainPatience() const { return 2 * options.upstreamTimeout; }

    // Reads "ADDRESS", "ADDRESS:PORT" or "[IPV6]:PORT"; the returned address is null when the text
    // is none of these. "[::1]:5353" gives ::1 and 5353, and a bare "::1" gives port 53.
    static std::pair<QHostAddress, quint16> splitServer(const QString &text)
    {
        // The whole text is tried first, because a bare IPv6 address has colons of its own and
        // would lose its last group to the port split below.
        QHostAddress address(text);
        if (!address.isNull())
            return {address, 53};
        const int colon = text.lastIndexOf(QLatin1Char(':'));
        if (colon < 0)
            return {};
        QString host = text.left(colon);
        if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
            host = host.mid(1, host.size() - 2);
        bool ok = false;
        const uint port = text.mid(colon + 1).toUInt(&ok);
        if (!ok || port == 0 || port > 65535)
            return {};
        return {QHostAddress(host), quint16(port)};
    }

    // --- queries from the listeners ---

    Outcome take(std::string_view message, bool overUdp, std::string &answer, PendingQueryPtr &out) override
    {
        QueryParse parse = parseQuery(message);
        switch (parse.problem) {
        // Silence is deliberate for answers: replying to one could set two servers answering each
        // other without end.
        case QueryProblem::tooShort:
        case QueryProblem::isAnswer: return Outcome::dropped;
        case QueryProblem::notQuery: {
            answer = errorReply(parse.query, rcode::notImp, false);
            return Outcome::answered;
        }
        case QueryProblem::malformed:
            // Only the id and flags are used, since the rest of a malformed message cannot be
            // relied on.
            answer = formErrReply(parse.query.id, parse.query.flags);
            return Outcome::answered;
        case QueryProblem::badVersion: answer = errorReply(parse.query, rcode::badVers); return Outcome::answered;
        case QueryProblem::unsupported:
            answer = errorReply(parse.query, rcode::refused, false);
            return Outcome::answered;
        case QueryProblem::none: break;
        }
        DnsQuery &query = parse.query;
        // Without a configuration (the first start, before the app's first
        // Apply; a kept one that could not be used) the network's own servers
        // answer, as they did before the machine was pointed here: a machine
        // without DNS would be worse than one without the engine.
        ++status.counters.queries;

        // The filter comes before the cache. A change of rules alone does not clear the cache, so
        // the other order would go on serving a newly blocked name from it until the entry ran
        // out.
        if (const auto kind = filter.match(query.lowerName)) {
            answer = blockedReply(query, blockedTtl);
            if (*kind == BlockKind::threat)
                ++status.counters.threatsBlocked;
            else
                ++status.counters.trackersBlocked;
            // A running timer is left alone. Restarting it on every block would put the signal off
            // for as long as blocks kept coming; this way it fires within 250 ms, at most four
            // times a second.
            if (!countersTimer.isActive())
                countersTimer.start();
            if (settings && settings->detailedLog)
                qCInfo(lcEngine).noquote() << "blocked" << QString::fromStdString(query.lowerName);
            emit q->blocked(QString::fromStdString(query.lowerName), *kind == BlockKind::threat);
            return Outcome::answered;
        }

        // Stays empty while caching is off, and answered takes an empty key to mean that the
        // answer is not to be stored.
        std::string key;
        if (settings && settings->cache) {
            key = ResponseCache::keyOf(query);
            if (cache.take(key, Clock::now(), answer)) {
                // The stored answer came from an earlier query, so it gets this client's id and
                // this client's own form of the question before it goes out.
                setId(answer, query.id);
                copyQuestion(answer, query);
                // The cache holds answers at full length, so the size limit is applied to this
                // copy alone and a TCP client still gets everything.
                if (overUdp)
                    fitForUdp(answer, query);
                ++status.counters.cacheHits;
                return Outcome::answered;
            }
        }
        // The one copy of the query that stays: what the upstreams get, with
        // the client's subnet gone and padding in.
        std::string upstream = upstreamQuery(query);
        // A 60-byte message with a 40-byte key counts as 612 bytes. The same figure is stored in
        // the query so that finish gives back exactly what forward added.
        const std::size_t cost = upstream.size() + key.size() + pendingOverhead;
        // Only a check: the two totals grow in forward, so a query turned away here leaves nothing
        // to undo.
        if (pending >= maxPending || pendingBytes + cost > maxPendingBytes) {
            answer = errorReply(query, rcode::servFail);
            return Outcome::answered;
        }
        auto item = std::make_shared<PendingQuery>();
        item->message = std::move(upstream);
        item->cost = cost;
        item->cacheKey = std::move(key);
        // Moved only now, because the upstream message, the key and the refusal above are all
        // built from it.
        item->query = std::move(query);
        item->overUdp = overUdp;
        out = std::move(item);
        return Outcome::forward;
    }

    // Expects a query that take has just returned with Outcome::forward, and only once for each.
    // It is registered before advance runs, because advance may finish it on the spot and finish
    // looks for that entry to give the counts back.
    void forward(const PendingQueryPtr &query) override
    {
        ++pending;
        pendingBytes += query->cost;
        chains.emplace(query.get(), Chain::client);
        advance(query);
    }

    // An answer that fits exactly passes: with a limit of 1232, 1232 bytes go out whole and 1233
    // become a truncated reply, which tells the client to ask again over TCP.
    void fitForUdp(std::string &answer, const DnsQuery &query) override
    {
        if (answer.size() > query.udpSize)
            answer = truncatedReply(query);
    }

    // --- the chain of upstreams ---

    std::vector<std::unique_ptr<Upstream>> &encryptedFor(const PendingQueryPtr &query)
    {
        const auto found = chains.find(query.get());
        return found != chains.end() && found->second == Chain::lookup ? lookupUpstreams : encrypted;
    }

    bool isLookup(const PendingQueryPtr &query) const
    {
        const auto found = chains.find(query.get());
        return found != chains.end() && found->second == Chain::lookup;
    }

    // Sends the query to the next upstream worth asking, or ends it. `nextUpstream` is one cursor
    // over both lists: with two encrypted and two plain upstreams, 0 and 1 are the encrypted ones,
    // 2 and 3 the plain ones. It only moves forward, so a query that keeps failing comes to an
    // end.
    void advance(const PendingQueryPtr &query)
    {
        if (query->done)
            return;
        const auto now = Clock::now();
        auto &chain = encryptedFor(query);
        // Plain servers see a query in three cases: no configuration yet, a configuration that
        // asks for them, or fail-open. Lookups are left out of all three.
        const bool toPlain =
            !isLookup(query) && (!settings || settings->plain || settings->failureMode == FailureMode::failOpen);
        while (query->nextUpstream < chain.size()) {
            // The cursor moves before the sending, so a failure reported from within it goes on to
            // the following upstream, not the same one.
            Upstream *upstream = chain[query->nextUpstream++].get();
            if (upstream->usable(now)) {
                sendTo(query, upstream, now);
                return;
            }
        }
        if (toPlain) {
            if (!plainKnown(now)) {
                // Parked before the read starts, so that a read which ends at once still finds it.
                // The cursor already stands past the encrypted list, and the later advance carries
                // on with the plain servers.
                awaitingPlain.push_back(query);
                refreshPlain();
                return;
            }
            while (query->nextUpstream < chain.size() + plain.size()) {
                Upstream *upstream = plain[query->nextUpstream++ - chain.size()].get();
                // The last plain server is asked even when it counts as unusable, since a try
                // costs less than a certain SERVFAIL. With two and two upstreams, the cursor has
                // just become 4 there, which equals the sum of the sizes.
                if (upstream->usable(now) || query->nextUpstream == chain.size() + plain.size()) {
                    sendTo(query, upstream, now);
                    return;
                }
            }
        }
        // Nothing left to ask.
        if (!isLookup(query) && settings && !settings->plain)
            setState(settings->failureMode == FailureMode::failOpen ? ForwardingState::failOpen
                                                                    : ForwardingState::failClosed,
                     {});
        finish(query, errorReply(query->query, rcode::servFail));
    }

    void sendTo(const PendingQueryPtr &query, Upstream *upstream, Clock::time_point now)
    {
        query->current = upstream;
        query->attemptStarted = now;
        query->attemptDeadline = now + options.upstreamTimeout;
        attempts.push_back(Attempt{query->attemptDeadline, query, upstream});
        if (!sweep.isActive())
            sweep.start();
        // Sent last: an upstream that reports back from inside this call must find `current`
        // already pointing at it, or failed and rejected would ignore the report and the query
        // would wait for its timeout.
        upstream->send(query);
    }

    void expireAttempts()
    {
        const auto now = Clock::now();
        while (!attempts.empty() && attempts.front().deadline <= now) {
            Attempt attempt = std::move(attempts.front());
            attempts.pop_front();
            const PendingQueryPtr query = attempt.query.lock();
            // Skips entries that no longer describe the query's present attempt: it was answered,
            // moved to another upstream, or was sent again with a later deadline.
            if (!query || query->done || !attempt.upstream || query->current != attempt.upstream.data() ||
                query->attemptDeadline != attempt.deadline)
                continue;
            Upstream *upstream = attempt.upstream.data();
            if (upstream->silentOn(query->attemptStarted)) {
                // Silent on everything since two queries went out: stalled.
                // Its connection goes, and with it the queries still on it.
                qCInfo(lcEngine) << "upstream" << upstream->name() << "stalled";
                // Marked before the reset, because queries that the reset fails go through advance
                // at once and must find this upstream unusable.
                upstream->markFailed(now);
                upstream->reset();
                // The reset may already have moved this query on or finished it; a second advance
                // would then skip an upstream it had just been sent to.
                if (!query->done && query->current == upstream)
                    advance(query);
            } else {
                // It answers others, or this is the one query it did not
                // answer: this query's failure, not the upstream's. Its
                // answer is still taken if it comes first.
                advance(query);
            }
        }
        // An idle engine is not woken 20 times a second; sendTo starts the sweep again.
        if (attempts.empty())
            sweep.stop();
    }

    // Accepts an answer from any upstream the query was sent to, not only the current one: the
    // first that fits wins, and finish makes the others count for nothing.
    void answered(const PendingQueryPtr &query, Upstream &upstream, std::string answer) override
    {
        if (query->done)
            return;
        auto facts = inspectAnswer(answer, query->query);
        if (!facts) {
            // One bad answer is that query's: the next upstream may do better,
            // and everyone else's queries stay where they are.
            qCInfo(lcEngine) << "upstream" << upstream.name() << "sent an answer that does not fit the question";
            rejected(query, upstream);
            return;
        }
        // It went upstream with our OPT; a client that spoke no EDNS gets none.
        if (!query->query.hasEdns && !removeOpt(answer, *facts, query->query)) {
            rejected(query, upstream);
            return;
        }
        const auto now = Clock::now();
        // Comes after the checks, so that an answer that does not fit the question never counts as
        // a sign of health.
        upstream.markAnswered(now);
        // A lookup's answer is for the engine itself. Its upstream is not in `encrypted`, so
        // noteServedBy would take it for one of the network's own servers and report the wrong
        // state.
        if (!isLookup(query)) {
            if (settings && !query->cacheKey.empty() && settings->cache)
                cache.put(query->cacheKey, answer, *facts, now);
            noteServedBy(upstream);
        }
        finish(query, std::move(answer));
    }

    // The upstream is marked even when the query has long moved on, since a broken connection
    // concerns every query. The query itself advances only if it was still waiting on this
    // upstream.
    void failed(const PendingQueryPtr &query, Upstream &upstream) override
    {
        upstream.markFailed(Clock::now());
        if (query->done || query->current != &upstream)
            return;
        advance(query);
    }

    // Unlike failed, this leaves the upstream's standing untouched: only this one query goes
    // elsewhere.
    void rejected(const PendingQueryPtr &query, Upstream &upstream) override
    {
        if (query->done || query->current != &upstream)
            return;
        advance(query);
    }

    // The one way out for a pending query, whether with an answer or an error. `done` is set
    // first, so whatever arrives later for the query is ignored.
    void finish(const PendingQueryPtr &query, std::string answer)
    {
        if (query->done)
            return;
        query->done = true;
        query->current = nullptr;
        if (chains.erase(query.get()) && pending > 0) {
            --pending;
            // Unsigned, so taking away more than is there would wrap to a huge total and make take
            // refuse every query; the minimum stops it at zero.
            pendingBytes -= std::min(pendingBytes, query->cost);
        }
        // Upstreams may hold the query a while yet (an answer may still
        // come); its bytes need not wait with it.
        std::string().swap(query->message);
        // Swapping with an empty string gives the buffer back, where clear() would keep its
        // capacity. The key is no longer needed: answered stores in the cache before it calls
        // finish.
        std::string().swap(query->cacheKey);
        setId(answer, query->query.id);
        copyQuestion(answer, query->query);
        if (settings && settings->detailedLog)
            qCInfo(lcEngine).noquote() << "answered" << QString::fromStdString(query->query.lowerName)
                                       << query->query.qtype;
        // Comes last, with all accounts settled, because the reply runs code of others: for a
        // lookup it completes the future that lookUp waits on.
        if (query->reply)
            query->reply(std::move(answer));
    }

    // Derives the reported state from who answered: the first encrypted upstream means forwarding,
    // a later one fallback, and one outside that list plain or fail-open, depending on the
    // configuration. Without a configuration the state stays idle.
    void noteServedBy(Upstream &upstream)
    {
        if (!settings)
            return;
        for (std::size_t i = 0; i < encrypted.size(); ++i) {
            if (encrypted[i].get() == &upstream) {
                setState(i == 0 ? ForwardingState::forwarding : ForwardingState::fallback, upstream.name());
                return;
            }
        }
        setState(settings->plain ? ForwardingState::plain : ForwardingState::failOpen, upstream.name());
    }

    void setState(ForwardingState state, const QString &upstream)
    {
        // Called for each client answer once configured, so only a real change may reach the log
        // and the signal.
        if (status.state == state && status.upstream == upstream)
            return;
        status.state = state;
        status.upstream = upstream;
        qCInfo(lcEngine).noquote() << "now" << forwardingStateName(state) << upstream;
        emit q->statusChanged();
    }

    // --- the network's own servers ---

    bool plainKnown(Clock::time_point now) const
    {
        // Servers given on the command line never age. Those read from the system count for 30
        // seconds, and an empty result never counts as known, so the next query that needs them
        // starts a new read.
        return !options.linkServers.isEmpty() || (!plain.empty() && now - plainRead < linkServersLife);
    }

    void refreshPlain()
    {
        // One read serves everyone: queries that arrive meanwhile only join `awaitingPlain`.
        if (readingPlain)
            return;
        readingPlain = true;
        startDetached(readPlain(), lcEngine, "reading the network's DNS servers");
    }

    QCoro::Task<void> readPlain()
    {
        // The Forwarder may be destroyed during the wait below, and this object with it, so the
        // guard is tested before any member is touched again.
        QPointer<Forwarder> guard(q);
        const QList<PlainServer> servers = co_await readLinkServers({}, std::chrono::seconds(2));
        if (!guard)
            co_return;
        readingPlain = false;
        std::vector<std::unique_ptr<PlainUpstream>> fresh;
        for (const PlainServer &server : servers) {
            // Has to be spelled as PlainUpstream::label() spells it; otherwise nothing matches and
            // each read replaces every server along with what is known of it.
            const QString label = QStringLiteral("plain:%1:%2").arg(server.address.toString()).arg(server.port);
            std::unique_ptr<PlainUpstream> reused;
            for (auto &old : plain) {
                if (old && old->label() == label)
                    reused = std::move(old);
            }
            fresh.push_back(reused
                                ? std::move(reused)
                                : std::make_unique<PlainUpstream>(server.address, server.port, *this, plainPatience()));
        }
        for (auto &old : plain) {
            if (old)
                old->reset();
        }
        plain = std::move(fresh);
        plainRead = Clock::now();
        // The list is taken out first, so a query that advance parks again lands in a fresh list,
        // not in the one being walked. With no servers found the queries are ended here, since
        // advance would only park them and start another read, over and over.
        for (const auto &query : std::exchange(awaitingPlain, {})) {
            if (plain.empty())
                finish(query, errorReply(query->query, rcode::servFail));
            else
                advance(query);
        }
    }

    // --- hosts of the user's own ---

    QCoro::Task<QStringList> lookUp(QString host)
    {
        // Built on the first lookup and kept across configurations. These upstreams come with
        // their addresses and an empty HostLookup, so finding a host never calls for finding
        // another one first.
        if (lookupUpstreams.empty()) {
            for (const DnsProvider &row : DnsProvider::catalogue()) {
                UpstreamTarget target;
                target.protocol = UpstreamTarget::Protocol::doh;
                const QUrl url(row.dohUrl);
                target.host = url.host();
                target.port = quint16(url.port(443));
                target.path = url.path();
                target.addresses = row.ipv4 + row.ipv6;
                lookupUpstreams.push_back(std::make_unique<DohUpstream>(target, *this, options, HostLookup{}));
            }
        }
        QByteArray message;
        try {
            message = DnsWire::encodeQuery(host);
        } catch (const std::exception &) {
            co_return QStringList{};
        }
        auto query = std::make_shared<PendingQuery>();
        // The engine's own message is parsed like a client's, because answered and finish check
        // and rewrite the answer against the parsed question.
        query->query = parseQuery(std::string_view(message.constData(), std::size_t(message.size()))).query;
        query->message = upstreamQuery(query->query);
        auto promise = std::make_shared<QPromise<QStringList>>();
        promise->start();
        QFuture<QStringList> future = promise->future();
        query->reply = [promise](std::string answer) {
            promise->addResult(DnsWire::parseAnswers(QByteArray(answer.data(), qsizetype(answer.size()))));
            promise->finish();
        };
        // Registered as forward does it, but not held to the limits in take: client queries may be
        // waiting for this very address. The coroutine's own `query` keeps the object alive while
        // the map holds only its address.
        chains.emplace(query.get(), Chain::lookup);
        ++pending;
        advance(query);
        const QStringList addresses = co_await future;
        co_return addresses;
    }

    // --- configuration ---

    std::unique_ptr<Upstream> makeUpstream(const UpstreamTarget &target)
    {
        // The upstream keeps this closure and may call it late; `this` is used only after the
        // guard shows that the Forwarder still exists.
        HostLookup lookup = [this, guard = QPointer<Forwarder>(q)](QString host) -> QCoro::Task<QStringList> {
            if (!guard)
                co_return QStringList{};
            co_return co_await lookUp(host);
        };
        if (target.protocol == UpstreamTarget::Protocol::dot)
            return std::make_unique<DotUpstream>(target, *this, options, lookup);
        return std::make_unique<DohUpstream>(target, *this, options, lookup);
    }

    // Returns the names of one table and enters it in `keep`, the map that replaces `tables` once
    // all are loaded; tables the new configuration no longer lists fall away with the old map. A
    // list is read again only when its size or modification time differs.
    std::shared_ptr<const NameSet> loadTable(const TableSource &target, std::map<QString, LoadedTable> &keep)
    {
        const QFileInfo info(target.path);
        const auto known = tables.find(target.path);
        if (known != tables.end() && known->second.size == info.size() &&
            known->second.modified == info.lastModified()) {
            keep[target.path] = known->second;
        } else {
            LoadedTable loaded{info.size(), info.lastModified(), BlocklistFile::read(target.path)};
            if (!loaded.table.error.isEmpty())
                qCWarning(lcEngine).noquote() << "table" << target.id << "not used:" << loaded.table.error;
            else if (loaded.table.skippedLines > 0)
                qCInfo(lcEngine).noquote()
                    << "table" << target.id << "had" << loaded.table.skippedLines << "lines that are not names";
            keep[target.path] = std::move(loaded);
        }
        // Added for reused tables too, because apply sets the sum back to zero first.
        status.skippedTableLines += keep[target.path].table.skippedLines;
        return keep[target.path].table.names;
    }

    QString apply(const nlohmann::ordered_json &json)
    {
        // The only step that can refuse, and it comes before anything is changed, which is how a
        // refused configuration leaves the running one whole. Bad rules and unreadable tables
        // later on are merely logged.
        auto parsed = EngineSettings::fromConfig(json);
        if (const QString *error = std::get_if<QString>(&parsed))
            return *error;
        EngineSettings next = std::move(std::get<EngineSettings>(parsed));

        DomainFilter nextFilter;
        int badRules = 0;
        for (const auto &[pattern, allow] : next.rules) {
            if (!nextFilter.addRule(pattern.toStdString(), allow))
                ++badRules;
        }
        if (badRules > 0)
            qCInfo(lcEngine) << badRules << "domain rules are not names and block nothing";
        status.skippedTableLines = 0;
        std::map<QString, LoadedTable> keep;
        for (const TableSource &table : next.tables)
            nextFilter.addTable(loadTable(table, keep), table.kind);
        tables = std::move(keep);

        // Upstreams that stay keep their connections.
        QStringList before;
        for (const auto &old : encrypted)
            before.append(old->label());
        // Compared with `before` in order, so the same upstreams in another order also clear the
        // cache, while a change of rules alone keeps it.
        QStringList after;
        std::vector<std::unique_ptr<Upstream>> nextUpstreams;
        for (const UpstreamTarget &target : next.upstreams) {
            after.append(target.label());
            std::unique_ptr<Upstream> reused;
            for (auto &old : encrypted) {
                if (old && old->label() == target.label())
                    reused = std::move(old);
            }
            // An old upstream that was taken over leaves a null pointer behind, which is why the
            // loops here test `old` first; a second target with the same label gets an upstream of
            // its own.
            nextUpstreams.push_back(reused ? std::move(reused) : makeUpstream(target));
        }
        for (auto &old : encrypted) {
            if (old)
                old->reset();
        }
        encrypted = std::move(nextUpstreams);
        // Another resolver may answer otherwise; the cache was its answers.
        if (before != after || !next.cache || (settings && settings->plain != next.plain))
            cache.clear();

        filter = std::move(nextFilter);
        settings = std::move(next);
        config = json;
        if (settings->plain)
            setState(ForwardingState::plain, {});
        else
            setState(ForwardingState::forwarding, encrypted.empty() ? QString() : encrypted.front()->name());
        // Sent even if setState found nothing new, because the count of skipped table lines may
        // have changed.
        emit q->statusChanged();
        return {};
    }
};

Forwarder::Forwarder(const ForwarderOptions &options, QObject *parent)
    : QObject(parent), d(std::make_unique<Private>(this, options))
{}

// Left to themselves, the members would go in reverse order of declaration, and the query maps
// that a failing upstream calls back into would be gone before the upstreams.
Forwarder::~Forwarder()
{
    // Upstreams first: their failures call back into the rest.
    d->encrypted.clear();
    d->lookupUpstreams.clear();
    d->plain.clear();
}

bool Forwarder::listen(QString *error)
{
    for (const ListenAddress &address : d->options.listen) {
        auto udp = UdpListener::open(address, *d, error);
        if (!udp)
            return false;
        // Port 0 asks for any free port; TCP then takes the same one.
        ListenAddress same = address;
        // A requested port 0 comes back from the UDP socket as, say, 40123, and TCP is then opened
        // on 40123, so clients that retry a truncated answer find it at the same port.
        same.port = udp->port();
        auto tcp = TcpListener::open(same, *d, d->options.tcp, error);
        if (!tcp)
            return false;
        d->udp.push_back(std::move(udp));
        d->tcp.push_back(std::move(tcp));
    }
    return true;
}

QString Forwarder::apply(const nlohmann::ordered_json &config)
{
    return d->apply(config);
}

void Forwarder::networkChanged()
{
    // Connections made on the old network lead nowhere now, and what failed
    // there may work here: every upstream starts afresh, and the network's
    // own servers are asked from resolved again when next needed.
    for (auto *upstreams : {&d->encrypted, &d->lookupUpstreams}) {
        for (const auto &upstream : *upstreams) {
            upstream->reset();
            // After the reset, so that failures the reset itself reports are forgotten as well.
            upstream->forgetFailures();
        }
    }
    // Only the age goes, not the list: running queries keep their servers until readPlain replaces
    // them. Servers from the command line are unaffected.
    d->plainRead = {};
    qCInfo(lcEngine, "the network changed: upstream connections dropped");
}

const nlohmann::ordered_json &Forwarder::config() const
{
    return d->config;
}

ForwarderStatus Forwarder::status() const
{
    return d->status;
}

} // namespace halyard::engine
