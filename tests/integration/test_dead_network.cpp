// Every network-facing operation on a dead network: each ends within the
// limit the program sets for it and says why it failed.
//
// CTest runs this through scripts/in-dead-network, once per state: no route
// at all, a black hole (a route out whose packets vanish, the resolver's name
// server among them), and a dead peer on loopback. Inside that namespace
// nothing can leave the machine. Run on its own, outside one, it skips: it
// would otherwise talk to the internet.
//
// What a limit is here: a dead network never sends a byte back, so an
// operation only reaches the waits that come before a first answer (a name
// look-up, a connect, a reply) and the bounded close after. Its limit is the
// sum of those waits, read from the structures the product fills with its
// defaults (DnsServiceOptions, ProbeLimits); a diagnostics run, an auto-fix
// run and a CLI command are bounded by the sum over what they ran. Every call
// runs at once with the others, on the real clock, and the table of limits
// and measured ends goes to the log.

#include "services/auto_fix_service.h"
#include "services/desktop/desktop_engine_backend.h"
#include "services/diagnostics_service.h"
#include "services/dns_service.h"
#include "services/probes.h"
#include "services/settle_all.h"
#include "support/await.h"
#include "support/loopback_peers.h"

#include "platform/binary_messenger.h"
#include "platform/preference_store.h"
#include "platform/signal_wait.h"

#include <QElapsedTimer>
#include <QNetworkInterface>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <functional>

using namespace halyard;
using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace {

enum class Net { noRoute, blackHole, deadLoopback };

// Room for two busy cores between a limit running out and the caller
// noticing: timers fire late, processes start slowly.
constexpr milliseconds kMargin{1500};
// The close after a failed exchange waits at most this long (tls_connection,
// the WebSocket probe).
constexpr milliseconds kCloseLimit{1000};

// How an operation must fail here. `waits`: the dead network leaves it
// nothing but its own limit, so the reason is that limit's text ("timeout",
// or "no response" for a datagram nobody answered). `refused`: the network
// says no at once, and the reason is what it said, never "timeout".
// `nothing`: a call whose result has no room for a reason (it fails as
// nothing, by design). `named`: a run or command that words its outcome
// (checked further by the row's own problem). `any`: not a network answer
// (the machine's own addresses, a live stand-in): only its time counts.
enum class Expect { waits, refused, nothing, named, any };

struct Row {
    QString group;
    QString operation;
    milliseconds limit{0};
    Expect expect = Expect::waits;
    qint64 measuredMs = -1;
    QString reason;     // as the result words it; empty when it gives none
    bool failed = true; // the result is no success
    QString problem;    // what is wrong with the result, beyond timing
};

struct Limits {
    milliseconds dns = DnsServiceOptions{}.timeLimit;
    ProbeLimits probes;
};

// The waits of one diagnostics test before a first answer, in the order
// DiagnosticsService runs them.
milliseconds testLimit(const QString &id, const Limits &l)
{
    static const QHash<QString, std::function<milliseconds(const Limits &)>> table = {
        {QStringLiteral("internet_reachability"), [](const Limits &l) { return 2 * l.probes.tcpConnect; }},
        {QStringLiteral("ipv4"), [](const Limits &) { return 0ms; }},
        {QStringLiteral("ipv6"), [](const Limits &) { return 0ms; }},
        // httpsGet or httpGetBody: the connection and the request share one
        // limit; the headers' own limit starts only once the request is out.
        {QStringLiteral("captive_portal"), [](const Limits &l) { return l.probes.httpsGet; }},
        {QStringLiteral("latency"), [](const Limits &l) { return 3 * l.probes.tcpConnect; }},
        {QStringLiteral("dns_resolution"), [](const Limits &l) { return l.dns; }},
        {QStringLiteral("doh"), [](const Limits &l) { return l.dns; }},
        {QStringLiteral("dot"), [](const Limits &l) { return l.dns + kCloseLimit; }},
        // System, encrypted, then the made-up name.
        {QStringLiteral("dns_hijack"), [](const Limits &l) { return 3 * l.dns; }},
        {QStringLiteral("https_reachability"), [](const Limits &l) { return l.probes.httpsGet; }},
        {QStringLiteral("tls_handshake"), [](const Limits &l) { return l.probes.tlsConnect + kCloseLimit; }},
        {QStringLiteral("quic"), [](const Limits &l) { return l.probes.lookup + l.probes.reply; }},
        {QStringLiteral("websocket"), [](const Limits &l) { return l.probes.wsConnect + kCloseLimit; }},
        {QStringLiteral("udp"), [](const Limits &l) { return l.probes.lookup + l.probes.reply; }},
    };
    const auto it = table.constFind(id);
    return it == table.constEnd() ? milliseconds::max() : (*it)(l);
}

milliseconds runLimit(const QStringList &ids, const Limits &l)
{
    milliseconds sum{0};
    for (const QString &id : ids)
        sum += testLimit(id, l);
    return sum;
}

// The country: the probe service's answer, then the trace page, each an
// httpsBody whose connection and request share one limit.
milliseconds enrichLimit(const Limits &l, bool endpoint)
{
    return (endpoint ? 2 : 1) * l.probes.httpsBody;
}

QString secondsText(milliseconds ms)
{
    return QString::number(double(ms.count()) / 1000.0, 'f', 1);
}

// Checks the reason against what the row expects; empty when it fits.
QString reasonProblem(const Row &row)
{
    if (row.expect == Expect::any)
        return QString();
    if (row.expect == Expect::named)
        return row.reason.isEmpty() ? QStringLiteral("no word on how it ended") : QString();
    if (!row.failed)
        return QStringLiteral("it succeeded on a dead network");
    switch (row.expect) {
    case Expect::any:
    case Expect::named: break;
    case Expect::nothing:
        return row.reason.isEmpty() ? QString() : QStringLiteral("a reason where the result has none");
    case Expect::waits:
        if (row.reason != QStringLiteral("timeout") && row.reason != QStringLiteral("no response"))
            return QStringLiteral("the limit ran out, yet the reason is \"%1\"").arg(row.reason);
        return QString();
    case Expect::refused:
        if (row.reason.isEmpty())
            return QStringLiteral("no reason given");
        if (row.reason == QStringLiteral("timeout") || row.reason == QStringLiteral("no response"))
            return QStringLiteral("the network refused at once, yet the reason is \"%1\"").arg(row.reason);
        return QString();
    }
    return QString();
}

// Times one call from its start (tasks start when created) to its end.
template <typename T>
QCoro::Task<void> timed(Row *row, std::function<QCoro::Task<T>()> start, std::function<void(Row &, const T &)> describe)
{
    QElapsedTimer clock;
    clock.start();
    const T result = co_await start();
    row->measuredMs = clock.elapsed();
    describe(*row, result);
}

void fromAnswer(Row &row, const DnsAnswer &answer)
{
    row.failed = !answer.ok();
    row.reason = answer.error.value_or(QString());
}

void fromProbe(Row &row, const ProbeOutcome &outcome)
{
    row.failed = !outcome.ok;
    row.reason = outcome.error.value_or(QString());
}

void fromTls(Row &row, const TlsOutcome &outcome)
{
    row.failed = outcome.error.has_value();
    row.reason = outcome.error.value_or(QString());
}

void fromHttp(Row &row, const HttpOutcome &outcome)
{
    row.failed = !outcome.status.has_value();
    row.reason = outcome.error.value_or(QString());
}

struct Cli {
    int exitCode = -1;
    QString out;
    QString err;
};

// A command of the CLI, from its start to the end of its process. A process
// that outlives its limit by far is killed, so the test ends either way.
QCoro::Task<Cli> runCli(QStringList args, milliseconds limit)
{
    QProcess process;
    process.start(QStringLiteral(HALYARD_CLI_PATH), args);
    if (process.state() != QProcess::NotRunning) {
        SignalWait wait(limit + 30s);
        wait.on(&process, &QProcess::finished);
        if (!co_await wait.fired()) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    Cli cli;
    cli.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    cli.out = QString::fromUtf8(process.readAllStandardOutput());
    cli.err = QString::fromUtf8(process.readAllStandardError());
    co_return cli;
}

// The reasons a CLI command printed, by the pattern of its lines.
QStringList printed(const QString &text, const QString &pattern)
{
    QStringList reasons;
    const QRegularExpression line(pattern, QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(text); it.hasNext();)
        reasons << it.next().captured(1).trimmed();
    return reasons;
}

// Where each state sends the calls. On the two dead internets the product's
// own hosts and URLs (nothing leaves the namespace); on the dead loopback
// every call goes to the dead peer.
struct Targets {
    QList<QPair<QString, QString>> doh; // name, URL
    QList<QPair<QString, QString>> dot; // name, host
    quint16 dotPort = 853;
    ProbeOptions probes;
    QString tlsHost;
    QString httpsUrl;
    QString httpUrl;
    QString bodyUrl;
    QString websocketUrl;
    QString tcpHost;
    DistributionEndpoint endpoint;
    DnsSettings settings;
    DiagnosticsOptions diagnostics;
};

} // namespace

class TestDeadNetwork : public QObject {
    Q_OBJECT

    Net m_net = Net::noRoute;
    QString m_state;
    QString m_peer;
    Limits m_limits;
    std::vector<std::unique_ptr<Row>> m_rows;
    // "internet" for the internet and latency tests on the dead loopback: a
    // live listener, so the auto-fix finds a network with a route out that
    // scores badly and goes on to try its candidates.
    std::unique_ptr<test::SilentTcp> m_alive;

    Targets targets() const
    {
        Targets t;
        if (m_net != Net::deadLoopback) {
            for (const DnsProvider &provider : DnsProvider::catalogue()) {
                t.doh << qMakePair(provider.id, provider.dohUrl);
                t.dot << qMakePair(provider.id, provider.dotHost);
            }
            // The hosts the diagnostics use when no probe service is set:
            // the resolver's own, NetworkManager's check, the trace page.
            // Literal addresses where the product connects to literals.
            t.tlsHost = QStringLiteral("9.9.9.9");
            t.httpsUrl = QStringLiteral("https://dns.quad9.net/");
            t.httpUrl = QStringLiteral("http://nmcheck.gnome.org/check_network_status.txt");
            t.bodyUrl = t.diagnostics.traceUrl;
            t.websocketUrl = QStringLiteral("wss://1.1.1.1/probe/ws");
            t.tcpHost = t.diagnostics.primaryHost;
            // A probe service by name, so its tests run rather than skip.
            t.endpoint = DistributionEndpoint{QStringLiteral("https://probe.halyard.example"), false};
            return t;
        }
        const QString peer = m_peer;
        t.doh << qMakePair(QStringLiteral("dead peer"), QStringLiteral("https://%1/dns-query").arg(peer));
        t.dot << qMakePair(QStringLiteral("dead peer"), peer);
        // The catalogue too: its names wait on the dead name server.
        const DnsProvider &quad9 = DnsProvider::byId(QStringLiteral("quad9"));
        t.doh << qMakePair(quad9.id, quad9.dohUrl);
        t.dot << qMakePair(quad9.id, quad9.dotHost);
        t.probes.stunHost = t.probes.quicHost = peer;
        t.probes.stunPort = 3478;
        t.tlsHost = peer;
        t.httpsUrl = QStringLiteral("https://%1/").arg(peer);
        t.httpUrl = QStringLiteral("http://%1/check").arg(peer);
        t.bodyUrl = QStringLiteral("https://%1/cdn-cgi/trace").arg(peer);
        t.websocketUrl = QStringLiteral("wss://%1/probe/ws").arg(peer);
        t.tcpHost = peer;
        t.endpoint = DistributionEndpoint{QStringLiteral("https://%1").arg(peer), false};
        t.settings = DnsSettings{}.copyWith({.mode = DnsMode::custom,
                                             .customDohUrl = QStringLiteral("https://%1/dns-query").arg(peer),
                                             .customDotHost = peer});
        t.diagnostics.traceUrl = t.bodyUrl;
        return t;
    }

    // What each state makes of a call that waits on a peer: the black hole
    // and the dead peer leave it to its limit; no route refuses it at once.
    // On the dead loopback only calls to the peer, or through a name (the
    // name server is the dead peer), wait; the internet is unreachable.
    Expect onPeer() const { return m_net == Net::noRoute ? Expect::refused : Expect::waits; }

    Row *add(const QString &group, const QString &operation, milliseconds limit, Expect expect)
    {
        m_rows.push_back(std::make_unique<Row>());
        Row *row = m_rows.back().get();
        row->group = group;
        row->operation = operation;
        row->limit = limit;
        row->expect = expect;
        return row;
    }

    void resolverCalls(std::vector<QCoro::Task<void>> &tasks, std::shared_ptr<DnsService> dns, const Targets &t)
    {
        const QString group = QStringLiteral("resolver");
        const auto answer = std::function<void(Row &, const DnsAnswer &)>(fromAnswer);
        Row *system = add(group, QStringLiteral("system %1").arg(DnsService::testName), m_limits.dns, onPeer());
        tasks.push_back(timed<DnsAnswer>(
            system, [dns] { return dns->resolveSystem(DnsService::testName); }, answer));
        for (const auto &[name, url] : t.doh) {
            Row *row = add(group, QStringLiteral("doh %1").arg(name), m_limits.dns, onPeer());
            tasks.push_back(timed<DnsAnswer>(
                row, [dns, url] { return dns->resolveDoh(DnsService::testName, url); }, answer));
        }
        for (const auto &[name, host] : t.dot) {
            Row *row = add(group, QStringLiteral("dot %1").arg(name), m_limits.dns + kCloseLimit, onPeer());
            const quint16 port = t.dotPort;
            tasks.push_back(timed<DnsAnswer>(
                row, [dns, host, port] { return dns->resolveDot(host, port); }, answer));
        }
    }

    void probeCalls(std::vector<QCoro::Task<void>> &tasks, std::shared_ptr<Probes> probes, const Targets &t)
    {
        const QString group = QStringLiteral("probe");
        const ProbeLimits &p = m_limits.probes;
        const auto probe = std::function<void(Row &, const ProbeOutcome &)>(fromProbe);
        const auto http = std::function<void(Row &, const HttpOutcome &)>(fromHttp);
        tasks.push_back(timed<ProbeOutcome>(
            add(group, QStringLiteral("stun %1").arg(t.probes.stunHost), p.lookup + p.reply, onPeer()),
            [probes] { return probes->stunBinding(); }, probe));
        tasks.push_back(timed<ProbeOutcome>(
            add(group, QStringLiteral("quic %1").arg(t.probes.quicHost), p.lookup + p.reply, onPeer()),
            [probes] { return probes->quicVersionProbe(); }, probe));
        const QString tlsHost = t.tlsHost;
        tasks.push_back(timed<TlsOutcome>(
            add(group, QStringLiteral("tls %1").arg(tlsHost), p.tlsConnect + kCloseLimit, onPeer()),
            [probes, tlsHost] { return probes->tlsHandshake(tlsHost); }, fromTls));
        const QString ws = t.websocketUrl;
        tasks.push_back(timed<ProbeOutcome>(
            add(group, QStringLiteral("websocket %1").arg(ws), p.wsConnect + kCloseLimit, onPeer()),
            [probes, ws] { return probes->websocket(ws); }, probe));
        const QString https = t.httpsUrl;
        tasks.push_back(timed<HttpOutcome>(
            add(group, QStringLiteral("httpsGet %1").arg(https), p.httpsGet, onPeer()),
            [probes, https] { return probes->httpsGet(https, true, true); }, http));
        const QString plain = t.httpUrl;
        tasks.push_back(timed<HttpOutcome>(
            add(group, QStringLiteral("httpGetBody %1").arg(plain), p.httpsGet, onPeer()),
            [probes, plain] { return probes->httpGetBody(plain); }, http));
        // These two report every failure as nothing, by design.
        const QString body = t.bodyUrl;
        tasks.push_back(timed<std::optional<QString>>(
            add(group, QStringLiteral("httpsBody %1").arg(body), p.httpsBody, Expect::nothing),
            [probes, body] { return probes->httpsBody(body); },
            [](Row &row, const std::optional<QString> &text) { row.failed = !text.has_value(); }));
        const QString tcpHost = t.tcpHost;
        tasks.push_back(timed<std::optional<qint64>>(
            add(group, QStringLiteral("tcpConnectMs %1").arg(tcpHost), p.tcpConnect, Expect::nothing),
            [probes, tcpHost] { return probes->tcpConnectMs(tcpHost); },
            [](Row &row, const std::optional<qint64> &ms) { row.failed = !ms.has_value(); }));
    }

    std::shared_ptr<DiagnosticsService> diagnosticsService(std::shared_ptr<DnsService> dns, const Targets &t)
    {
        ProbeOptions probes = t.probes;
        DiagnosticsOptions options = t.diagnostics;
        if (m_alive) {
            options.primaryHost = options.secondaryHost = QStringLiteral("127.0.0.1");
            probes.tcpPort = m_alive->serverPort();
        }
        return std::make_shared<DiagnosticsService>(dns, t.endpoint, std::make_shared<Probes>(probes), options);
    }

    // One whole run; every test is a row of its own, and the run one more.
    QCoro::Task<void> diagnosticsRun(std::shared_ptr<DiagnosticsService> service, DnsSettings settings)
    {
        const QString group = QStringLiteral("diagnostics");
        const QStringList ids = DiagnosticsService::selectTests(true, std::nullopt);
        Row *whole =
            add(group, QStringLiteral("whole run (%1 tests)").arg(ids.size()), runLimit(ids, m_limits), Expect::named);
        QHash<QString, Row *> rows;
        for (const QString &id : ids)
            rows.insert(id, add(group, id, testLimit(id, m_limits), isLocalOrAlive(id) ? Expect::any : Expect::named));

        QElapsedTimer clock;
        clock.start();
        QElapsedTimer testClock;
        DiagnosticsReport last = DiagnosticsReport::empty();
        auto reports = service->run(settings, true, std::nullopt);
        for (auto it = co_await reports.begin(); it != reports.end(); co_await ++it) {
            last = *it;
            for (const TestResult &result : last.results) {
                Row *row = rows.value(result.id);
                if (result.status == TestStatus::running && !testClock.isValid())
                    testClock.start();
                if (result.status != TestStatus::running && result.status != TestStatus::pending &&
                    row->measuredMs < 0) {
                    row->measuredMs = testClock.elapsed();
                    testClock.invalidate();
                    row->failed = result.status != TestStatus::pass;
                    row->reason = testStatusName(result.status);
                    if (result.detail)
                        row->reason += QStringLiteral(": ") + *result.detail;
                    // A test on the dead network fails, warns or is skipped,
                    // and its detail says why; but a latency detail is the
                    // run's latency bucket, so a latency with no sample at
                    // all fails without one.
                    if (row->expect == Expect::any)
                        continue;
                    if (result.id == QStringLiteral("latency")) {
                        if (result.status != TestStatus::fail || result.detail)
                            row->problem = QStringLiteral("no sample, yet %1").arg(row->reason);
                    } else if (!result.detail || result.status == TestStatus::pass) {
                        row->problem = QStringLiteral("no reason in %1").arg(row->reason);
                    }
                }
            }
        }
        whole->measuredMs = clock.elapsed();
        whole->reason = QStringLiteral("score %1").arg(last.interferenceScore);
        if (!last.finishedAt)
            whole->problem = QStringLiteral("the run ended before its last test");
        const QString internet = QStringLiteral("internet_reachability");
        for (const TestResult &result : last.results) {
            if (result.id == internet && (result.status == TestStatus::fail) == bool(m_alive))
                whole->problem = QStringLiteral("internet_reachability is %1").arg(testStatusName(result.status));
        }
    }

    // Tests that measure nothing beyond the machine (its addresses), or the
    // live stand-in for the internet.
    bool isLocalOrAlive(const QString &id) const
    {
        if (id == QStringLiteral("ipv4") || id == QStringLiteral("ipv6"))
            return true;
        return m_alive && (id == QStringLiteral("internet_reachability") || id == QStringLiteral("latency"));
    }

    // One auto-fix run with the product's profile catalogue and the desktop
    // engine (whose system side answers nothing here). Its limit is the sum
    // over what it ran: every enrichment, diagnostics run and DoT check.
    QCoro::Task<void> autoFixRun(std::shared_ptr<DiagnosticsService> diagnostics, DnsSettings settings, bool endpoint)
    {
        Row *row = add(QStringLiteral("auto-fix"), QStringLiteral("whole run"), 0ms, Expect::named);
        QTemporaryDir dir;
        LocalBinaryMessenger messenger;
        auto bridge = std::make_shared<NetworkBridge>(
            std::make_unique<DesktopEngineBackend>(SystemDns(MessengerLink(&messenger))), MessengerLink(&messenger));
        auto storage = std::make_shared<StorageService>(
            std::make_shared<SettingsPreferenceStore>(dir.filePath(QStringLiteral("prefs.conf"))));
        auto profiles = std::make_shared<ProfileService>(storage);

        auto limit = std::make_shared<milliseconds>(0ms);
        const Limits limits = m_limits;
        AutoFixService::Measure inner = AutoFixService::Measure::with(diagnostics);
        AutoFixService::Measure measure;
        measure.run = [inner, limit, limits](DnsSettings s, bool detailed, std::optional<QSet<QString>> only) {
            *limit += runLimit(DiagnosticsService::selectTests(detailed, only), limits);
            return inner.run(std::move(s), detailed, std::move(only));
        };
        measure.enrich = [inner, limit, limits, endpoint](NetworkInfo network) {
            *limit += enrichLimit(limits, endpoint);
            return inner.enrich(std::move(network));
        };
        measure.systemDot = [inner, limit, limits](QString host) {
            *limit += testLimit(QStringLiteral("dot"), limits);
            return inner.systemDot(std::move(host));
        };
        AutoFixService autoFix(measure, profiles, bridge);
        const AutoFixService::BuildConfig build = [settings](std::optional<CompatibilityProfile> profile) {
            EngineConfig config;
            config.dns = settings;
            config.profile = profile.value_or(CompatibilityProfile::builtInDefault());
            return config;
        };

        QElapsedTimer clock;
        clock.start();
        std::optional<AutoFixState> last;
        QString failure;
        try {
            auto states = autoFix.run(build, settings);
            for (auto it = co_await states.begin(); it != states.end(); co_await ++it)
                last = *it;
        } catch (const std::exception &error) {
            failure = QString::fromUtf8(error.what());
        }
        row->measuredMs = clock.elapsed();
        row->limit = *limit;
        if (!last || !failure.isEmpty()) {
            row->problem = QStringLiteral("the run failed: %1").arg(failure);
            co_return;
        }
        row->reason = QStringLiteral("%1 %2, %3 attempts")
                          .arg(autoFixPhaseName(last->phase), last->message.value_or(QString()))
                          .arg(last->attempts.size());
        const bool final = last->phase == AutoFixPhase::success || last->phase == AutoFixPhase::partial ||
                           last->phase == AutoFixPhase::failed;
        if (!final)
            row->problem = QStringLiteral("it ended in %1 without a final word").arg(autoFixPhaseName(last->phase));
        // With a route out, nothing else works: candidates are tried and none
        // succeeds. Without one the score is 0 by definition, which reads as
        // healthy: the run stops after measuring.
        if (m_alive && last->attempts.empty())
            row->problem = QStringLiteral("no candidate was tried on a network that fails everything");
        // A run in which no profile passed a single test fixed nothing, and
        // must neither say so nor leave a profile in use.
        const bool nonePassed = std::all_of(last->attempts.begin(), last->attempts.end(),
                                            [](const ProfileAttempt &attempt) { return attempt.score == 0; });
        if (!last->attempts.empty() && nonePassed && (last->phase != AutoFixPhase::failed || last->applied))
            row->problem = QStringLiteral("nothing passed, yet it ended %1 with %2 in use")
                               .arg(autoFixPhaseName(last->phase), last->applied ? last->applied->id : QString());
        if (!m_alive && last->message != QStringLiteral("autofixAlreadyHealthy"))
            row->problem = QStringLiteral("without a route out the baseline scores 0, yet: %1").arg(row->reason);
    }

    void cliCommands(std::vector<QCoro::Task<void>> &tasks, const Targets &t)
    {
        const QString group = QStringLiteral("halyard-cli");
        const milliseconds dns = m_limits.dns;
        const QString doh = t.doh.first().second;
        const QString dot = t.dot.first().second;
        const QString name = DnsService::testName;
        const QString error = QStringLiteral("^error: (.*) \\(\\w+, \\d+ ms\\)$");

        struct Command {
            QStringList args;
            milliseconds limit;
            int exitCode;
            QString pattern; // captures each reason printed
            int reasons;
            Expect expect;
        };
        QList<Command> commands = {
            {{"resolve", "system", name}, dns, 1, error, 1, onPeer()},
            {{"resolve", "doh", doh, name}, dns, 1, error, 1, onPeer()},
            {{"resolve", "dot", dot, name}, dns + kCloseLimit, 1, error, 1, onPeer()},
            // The system answer, the encrypted one, and once more for the reason.
            {{"hijack", "--doh-url", doh},
             3 * dns,
             1,
             QStringLiteral("^reason: the DoH resolver gave no answer: (.*)$"),
             1,
             onPeer()},
        };
        if (m_net == Net::deadLoopback) {
            commands.append({{"benchmark", "--resolver", "dead=" + doh},
                             4 * dns,
                             1,
                             QStringLiteral("^dead +unreachable: (.*)$"),
                             1,
                             onPeer()});
        } else {
            // Three names for each of three resolvers, then each is asked once
            // more for its reason.
            const int resolvers = int(DnsProvider::catalogue().size());
            commands.append(
                {{"benchmark"}, resolvers * 4 * dns, 1, QStringLiteral("^.* unreachable: (.*)$"), resolvers, onPeer()});
        }
        QStringList diagnose{"diagnose"};
        if (m_net == Net::deadLoopback) {
            const QString peer = m_peer;
            diagnose << "--endpoint" << t.endpoint.baseUrl << "--doh-url" << doh << "--dot-host" << dot << "--reach"
                     << peer + ":443"
                     << "--stun" << peer + ":3478"
                     << "--quic" << peer + ":443";
        }
        // No route out: the run finishes and says it could measure nothing.
        commands.append({diagnose, runLimit(DiagnosticsService::selectTests(true, std::nullopt), m_limits), 3,
                         QStringLiteral("^(nothing could be measured: .*)$"), 1, Expect::named});

        for (const Command &command : commands) {
            Row *row = add(group, command.args.join(QLatin1Char(' ')), command.limit, command.expect);
            const QStringList args = command.args;
            const milliseconds limit = command.limit;
            tasks.push_back(timed<Cli>(
                row, [args, limit] { return runCli(args, limit); },
                [command](Row &row, const Cli &cli) {
                    QStringList reasons = printed(cli.out, command.pattern);
                    row.failed = cli.exitCode != 0;
                    if (cli.exitCode != command.exitCode)
                        row.problem = QStringLiteral("exit %1, not %2; stdout: %3 stderr: %4")
                                          .arg(cli.exitCode)
                                          .arg(command.exitCode)
                                          .arg(cli.out, cli.err);
                    else if (reasons.size() != command.reasons)
                        row.problem = QStringLiteral("%1 reasons printed, not %2: %3")
                                          .arg(reasons.size())
                                          .arg(command.reasons)
                                          .arg(cli.out);
                    reasons.removeDuplicates();
                    row.reason = reasons.join(QStringLiteral(" | "));
                }));
        }
    }

    void printTable() const
    {
        qInfo().noquote() << QStringLiteral("%1 | %2 | %3 | %4 | %5 | %6")
                                 .arg(QStringLiteral("state"), -13)
                                 .arg(QStringLiteral("group"), -11)
                                 .arg(QStringLiteral("operation"), -62)
                                 .arg(QStringLiteral("limit s"), 7)
                                 .arg(QStringLiteral("ended s"), 7)
                                 .arg(QStringLiteral("reason"));
        for (const auto &row : m_rows) {
            qInfo().noquote() << QStringLiteral("%1 | %2 | %3 | %4 | %5 | %6")
                                     .arg(m_state, -13)
                                     .arg(row->group, -11)
                                     .arg(row->operation.left(62), -62)
                                     .arg(secondsText(row->limit), 7)
                                     .arg(secondsText(milliseconds(row->measuredMs)), 7)
                                     .arg(row->reason.isEmpty() ? QStringLiteral("(none)") : row->reason);
        }
    }

    void rowsOf(const QString &group)
    {
        QTest::addColumn<int>("index");
        int found = 0;
        for (std::size_t i = 0; i < m_rows.size(); ++i) {
            if (m_rows[i]->group == group) {
                QTest::newRow(qPrintable(m_rows[i]->operation)) << int(i);
                ++found;
            }
        }
        if (found == 0)
            QTest::newRow("none") << -1;
    }

    void check()
    {
        QFETCH(int, index);
        if (index < 0)
            QSKIP("nothing ran in this group");
        const Row &row = *m_rows[std::size_t(index)];
        QVERIFY2(row.measuredMs >= 0, "it never ended");
        QVERIFY2(
            row.measuredMs <= (row.limit + kMargin).count(),
            qPrintable(
                QStringLiteral("ended after %1 ms; its limit is %2 ms").arg(row.measuredMs).arg(row.limit.count())));
        QVERIFY2(row.problem.isEmpty(), qPrintable(row.problem));
        const QString problem = reasonProblem(row);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

private slots:
    void initTestCase()
    {
        m_state = qEnvironmentVariable("HALYARD_DEAD_NETWORK");
        m_peer = qEnvironmentVariable("HALYARD_DEAD_PEER");
        if (m_state.isEmpty())
            QSKIP("runs only inside scripts/in-dead-network: elsewhere it would reach the internet");
        static const QHash<QString, Net> states{{QStringLiteral("no-route"), Net::noRoute},
                                                {QStringLiteral("black-hole"), Net::blackHole},
                                                {QStringLiteral("dead-loopback"), Net::deadLoopback}};
        QVERIFY2(states.contains(m_state), qPrintable(m_state));
        m_net = states.value(m_state);

        // The namespace is what the wrapper promised: lo, and on the black
        // hole its two ends of nowhere, nothing else.
        QStringList links;
        for (const QNetworkInterface &link : QNetworkInterface::allInterfaces())
            links << link.name();
        links.sort();
        const QStringList expected = m_net == Net::blackHole ? QStringList{"hy0", "hy1", "lo"} : QStringList{"lo"};
        QVERIFY2(links == expected || (m_net == Net::blackHole && links == QStringList{"hy0", "lo"}),
                 qPrintable(links.join(QLatin1Char(' '))));

        if (m_net == Net::deadLoopback) {
            QVERIFY(!m_peer.isEmpty());
            m_alive = std::make_unique<test::SilentTcp>();
            QVERIFY(m_alive->isListening());
        }

        const Targets t = targets();
        auto dns = std::make_shared<DnsService>();
        auto probes = std::make_shared<Probes>(t.probes);
        auto diagnostics = diagnosticsService(dns, t);
        // The run's own service: the auto-fix measures with another, as the
        // app's diagnostics screen and auto-fix run side by side.
        auto fixing = diagnosticsService(dns, t);

        std::vector<QCoro::Task<void>> tasks;
        resolverCalls(tasks, dns, t);
        probeCalls(tasks, probes, t);
        tasks.push_back(diagnosticsRun(diagnostics, t.settings));
        tasks.push_back(autoFixRun(fixing, t.settings, t.endpoint.isConfigured()));
        cliCommands(tasks, t);
        test::await(settleAll(std::move(tasks)));
        printTable();
    }

    void resolverCallsEndInTimeAndSayWhy_data() { rowsOf(QStringLiteral("resolver")); }
    void resolverCallsEndInTimeAndSayWhy() { check(); }

    void probesEndInTimeAndSayWhy_data() { rowsOf(QStringLiteral("probe")); }
    void probesEndInTimeAndSayWhy() { check(); }

    void diagnosticsRunEndsInTimeAndSaysWhy_data() { rowsOf(QStringLiteral("diagnostics")); }
    void diagnosticsRunEndsInTimeAndSaysWhy() { check(); }

    void autoFixRunEndsInTimeAndSaysWhy_data() { rowsOf(QStringLiteral("auto-fix")); }
    void autoFixRunEndsInTimeAndSaysWhy() { check(); }

    void cliCommandsEndInTimeAndSayWhy_data() { rowsOf(QStringLiteral("halyard-cli")); }
    void cliCommandsEndInTimeAndSayWhy() { check(); }
};

QTEST_GUILESS_MAIN(TestDeadNetwork)
#include "test_dead_network.moc"
