// halyard-engine next to dnsdist and unbound as forwarders, all three in front
// of the same local unbound (the suite's, serving DoH and DoT with the test
// CA), each driven by dnsperf over UDP on loopback, one server at a time:
//   - cache hits: a few names asked again and again after a warm-up;
//   - cache misses through DoH and through DoT: names under the test zone's
//     wildcard, each asked once;
//   - memory: the peak resident size (VmHWM) once 100 000 names are cached.
// Every figure is the median of a few runs taken in turns (three unless
// --rounds says otherwise): the machine is shared and its speed drifts.
// Throughput is dnsperf's queries per second at saturation. Latency is taken
// at a fixed rate well below everyone's saturation (a quarter of the slowest
// server's: dnsperf's per-query report costs it CPU the saturation runs do
// not spend, and on two shared cores it must keep the rate), as
// percentiles of dnsperf's per-query report (-v), which dnsperf 2.10 does not
// summarise itself; queries it lost are counted apart, not as latencies.
// unbound cannot forward over DoH: its DoH row says n/a.
//
//   bench_engine [--seconds N] [--rounds R]
//                                the whole table: N s per measurement (10),
//                                each run R times, in turns (3)
//   bench_engine --quick         each server starts and answers a few queries
//                                through each upstream it supports; no figures
//   bench_engine --perf DIR      only halyard-engine, its full-load runs sampled
//                                by `perf record -g` into DIR (perf report -i)
//
// Prints figures and asserts no timings. It fails when a server cannot be
// started or does not answer, or when dnsperf or dnsdist is missing: those
// come with scripts/install-deps.

#include "bench_support.h"
#include "peers.h"

#include "models/engine_config.h"
#include "services/dns_wire.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>

#include <csignal>
#include <sys/types.h>

using namespace halyard;
using bench::answersUdp;
using bench::writeFile;

namespace {

enum class Upstream { doh, dot };

const char *upstreamName(Upstream upstream)
{
    return upstream == Upstream::doh ? "DoH" : "DoT";
}

// Enough room for every name one run sends, so no server evicts during the
// memory measurement.
constexpr int kCacheEntries = 150000;
constexpr int kMemoryNames = 100000;

// A field of /proc/PID/status in KiB ("VmHWM", "VmRSS") or a plain count
// ("Threads"); -1 when it cannot be read.
qint64 procStatus(qint64 pid, const char *field)
{
    QFile file(QStringLiteral("/proc/%1/status").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray &line : file.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// One forwarder under test, started afresh for every measurement so that
// none inherits another's cache or memory.
class Server : public peers::Process {
public:
    enum class Kind { engine, dnsdist, unbound };
    Server(Kind kind, const peers::Certs &certs, const peers::Unbound &upstream)
        : m_kind(kind), m_certs(certs), m_upstream(upstream)
    {}

    static const char *name(Kind kind)
    {
        switch (kind) {
        case Kind::engine: return "halyard-engine";
        case Kind::dnsdist: return "dnsdist";
        case Kind::unbound: return "unbound";
        }
        return "";
    }
    const char *name() const { return name(m_kind); }
    Kind kind() const { return m_kind; }
    bool supports(Upstream upstream) const { return upstream == Upstream::dot || m_kind != Kind::unbound; }

    // `verbose` has dnsdist log what it connects to, for checkTls(); it also
    // logs every answer, so measurements run without it.
    bool start(Upstream upstream, bool verbose = false)
    {
        stop();
        m_dir = std::make_unique<QTemporaryDir>();
        if (!m_dir->isValid())
            return false;
        for (int attempt = 0; attempt < 3; ++attempt) {
            m_port = peers::freeUdpPort();
            if (m_port == 0 || !launch(upstream, verbose))
                continue;
            // Ready once a query has gone all the way to the upstream and back.
            QDeadlineTimer deadline(15000);
            while (!deadline.hasExpired() && process().state() != QProcess::NotRunning)
                if (answersUdp(m_port, 300))
                    return true;
            stop(); // most likely a port taken between probe and bind: retry
        }
        return false;
    }
    quint16 port() const { return m_port; }
    qint64 pid() { return process().processId(); }

    // dnsdist's own word that its backend is the TLS (and for DoH, HTTP/2)
    // listener of the upstream, not its plain-DNS port beside it.
    QString checkTls(Upstream upstream)
    {
        if (m_kind != Kind::dnsdist)
            return {};
        const quint16 backend = upstream == Upstream::doh ? m_upstream.dohPort() : m_upstream.dotPort();
        QFile file(m_dir->filePath(QStringLiteral("output.log")));
        const QByteArray log = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        const QByteArray connecting = "TCP connecting to downstream 127.0.0.1:" + QByteArray::number(backend);
        if (!log.contains(connecting))
            return QStringLiteral("dnsdist never opened a connection to its TLS backend");
        if (upstream == Upstream::doh && !log.contains("Adding DoH Client thread"))
            return QStringLiteral("dnsdist started no DoH client: its build may lack outgoing DoH");
        return {};
    }

private:
    bool launch(Upstream upstream, bool verbose)
    {
        const QString dir = m_dir->path();
        const QString ca = m_certs.path(QStringLiteral("ca.pem"));
        // Into a file, not a pipe: nobody reads a pipe while dnsperf runs, and
        // a server blocked on a full one would be measured as slow.
        process().setProcessChannelMode(QProcess::MergedChannels);
        process().setStandardOutputFile(m_dir->filePath(QStringLiteral("output.log")));
        switch (m_kind) {
        case Kind::engine: {
#ifdef HALYARD_ENGINE_PATH
            const QString config = dir + QStringLiteral("/config.json");
            if (!writeFile(config, QByteArray::fromStdString(engineConfig(upstream).dump())))
                return false;
            QDir(dir).mkdir(QStringLiteral("state"));
            process().start(QStringLiteral(HALYARD_ENGINE_PATH),
                            {"--no-bus", "--config", config, "--listen", QStringLiteral("127.0.0.1:%1").arg(m_port),
                             "--state-dir", dir + QStringLiteral("/state"), "--ca-file", ca});
            return process().waitForStarted(5000);
#else
            Q_UNUSED(upstream)
            return false;
#endif
        }
        case Kind::dnsdist: {
            const QString backend =
                upstream == Upstream::doh
                    ? QStringLiteral("127.0.0.1:%1\", dohPath=\"/dns-query").arg(m_upstream.dohPort())
                    : QStringLiteral("127.0.0.1:%1").arg(m_upstream.dotPort());
            // No security polling: it would ask the machine's resolver.
            const QString config =
                QStringLiteral("setSecurityPollSuffix(\"\")\n"
                               "setLocal(\"127.0.0.1:%1\")\n"
                               "newServer({address=\"%2\", tls=\"openssl\", subjectName=\"localhost\", "
                               "caStore=\"%3\", validateCertificates=true, checkName=\"a.halyard.test.\"})\n"
                               "getPool(\"\"):setCache(newPacketCache(%4))\n")
                    .arg(m_port)
                    .arg(backend, ca)
                    .arg(kCacheEntries);
            if (!writeFile(dir + QStringLiteral("/dnsdist.conf"), config.toUtf8()))
                return false;
            QStringList arguments{"--supervised", "--disable-syslog", "-C", dir + QStringLiteral("/dnsdist.conf")};
            if (verbose)
                arguments << QStringLiteral("-v");
            process().start(QStringLiteral("dnsdist"), arguments);
            return process().waitForStarted(5000);
        }
        case Kind::unbound: {
            // Only what a forwarder to a local DoT server needs, and caches
            // large enough to keep every name of the memory measurement
            // (unbound fills them as it goes, so their size costs nothing
            // until then). Threads and everything else are unbound's defaults.
            const QString config = QStringLiteral("server:\n"
                                                  "  username: \"\"\n  chroot: \"\"\n  directory: \"%1\"\n"
                                                  "  do-daemonize: no\n  pidfile: \"\"\n  use-syslog: no\n"
                                                  "  logfile: \"\"\n  verbosity: 0\n  do-ip6: no\n"
                                                  "  interface: 127.0.0.1@%2\n"
                                                  "  access-control: 127.0.0.0/8 allow\n"
                                                  "  module-config: \"iterator\"\n"
                                                  "  do-not-query-localhost: no\n"
                                                  // unbound answers test. itself unless told not to
                                                  "  local-zone: \"test.\" nodefault\n"
                                                  "  tls-cert-bundle: \"%3\"\n"
                                                  "  msg-cache-size: 128m\n  rrset-cache-size: 256m\n"
                                                  "forward-zone:\n  name: \".\"\n  forward-tls-upstream: yes\n"
                                                  "  forward-addr: 127.0.0.1@%4#localhost\n"
                                                  "remote-control:\n  control-enable: no\n")
                                       .arg(dir)
                                       .arg(m_port)
                                       .arg(ca)
                                       .arg(m_upstream.dotPort());
            if (!writeFile(dir + QStringLiteral("/unbound.conf"), config.toUtf8()))
                return false;
            process().start(QStringLiteral("unbound"), {"-d", "-c", dir + QStringLiteral("/unbound.conf")});
            return process().waitForStarted(5000);
        }
        }
        return false;
    }

    // The app's engine configuration with the local unbound as the one
    // resolver: no fallback to another, fail closed, cache on.
    nlohmann::ordered_json engineConfig(Upstream upstream) const
    {
        EngineConfig engine;
        engine.failureMode = FailureMode::failClosed;
        nlohmann::ordered_json config = engine.toJson();
        nlohmann::ordered_json dns = nlohmann::ordered_json::object();
        dns["mode"] = "custom";
        dns["provider"] = "quad9";
        dns["doh_url"] = upstream == Upstream::doh ? m_upstream.dohUrl().toStdString() : std::string();
        dns["dot_host"] =
            upstream == Upstream::dot ? QStringLiteral("localhost:%1").arg(m_upstream.dotPort()).toStdString() : "";
        dns["servers"] = nlohmann::ordered_json::array();
        dns["cache"] = true;
        dns["fallback"] = false;
        dns["hijack_detection"] = true;
        config["dns"] = dns;
        return config;
    }

    Kind m_kind;
    const peers::Certs &m_certs;
    const peers::Unbound &m_upstream;
    std::unique_ptr<QTemporaryDir> m_dir;
    quint16 m_port = 0;
};

struct PerfRun {
    bool ran = false;
    qint64 sent = 0;
    qint64 completed = 0;
    qint64 lost = 0;
    qint64 noerror = 0; // per-query lines (-v) that were NOERROR
    double qps = 0;
    std::vector<double> latencyMs; // per answered query, with -v
    QByteArray report;             // dnsperf's output without the per-query lines
};

struct PerfLoad {
    int clients = 20;
    int outstanding = 100;
    int seconds = 0; // 0: until the file is done
    int runs = 1;    // passes through the file
    int rate = 0;    // -Q; 0: as fast as answers come
    bool perQuery = false;
};

PerfRun dnsperf(quint16 port, const QString &file, const PerfLoad &load)
{
    QStringList arguments{"-s", "127.0.0.1",
                          "-p", QString::number(port),
                          "-d", file,
                          "-c", QString::number(load.clients),
                          "-T", "1",
                          "-q", QString::number(load.outstanding),
                          "-n", QString::number(load.runs),
                          "-t", "5"};
    if (load.seconds > 0)
        arguments << QStringLiteral("-l") << QString::number(load.seconds);
    if (load.rate > 0)
        arguments << QStringLiteral("-Q") << QString::number(load.rate);
    if (load.perQuery)
        arguments << QStringLiteral("-v");
    QProcess process;
    process.start(QStringLiteral("dnsperf"), arguments);
    PerfRun run;
    if (!process.waitForStarted(5000) || !process.waitForFinished(std::max(60, load.seconds * 3) * 1000) ||
        process.exitCode() != 0) {
        process.kill();
        process.waitForFinished(2000);
        run.report = process.readAllStandardError();
        return run;
    }
    static const QRegularExpression number(QStringLiteral(R"(:\s+([0-9.]+))"));
    const auto field = [](const QByteArray &line) {
        return number.match(QString::fromLatin1(line)).captured(1).toDouble();
    };
    for (const QByteArray &raw : process.readAllStandardOutput().split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith("> ")) {
            // "> NOERROR name type seconds"; a line without the seconds is no answer
            const QList<QByteArray> parts = line.split(' ');
            bool timed = false;
            const double seconds = parts.size() >= 5 ? parts.last().toDouble(&timed) : 0;
            if (!timed)
                continue;
            run.noerror += parts.value(1) == "NOERROR";
            run.latencyMs.push_back(seconds * 1000);
            continue;
        }
        run.report += raw + '\n';
        if (line.startsWith("Queries sent:"))
            run.sent = qint64(field(line));
        else if (line.startsWith("Queries completed:"))
            run.completed = qint64(field(line));
        else if (line.startsWith("Queries lost:"))
            run.lost = qint64(field(line));
        else if (line.startsWith("Queries per second:"))
            run.qps = field(line);
    }
    run.ran = run.sent > 0;
    return run;
}

// Nearest-rank percentile.
double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    const size_t rank = size_t(std::ceil(p / 100 * double(values.size())));
    return values[std::clamp<size_t>(rank, 1, values.size()) - 1];
}

// `count` names under the wildcard, unique to `tag`, as a dnsperf input file.
QString nameFile(const QTemporaryDir &dir, const QString &tag, int count)
{
    QByteArray data;
    data.reserve(count * 32);
    for (int i = 0; i < count; ++i)
        data += tag.toLatin1() + '-' + QByteArray::number(i) + ".w.halyard.test A\n";
    const QString path = dir.filePath(tag + QStringLiteral(".txt"));
    return writeFile(path, data) ? path : QString();
}

using Kind = Server::Kind;
const Kind kKinds[] = {Kind::engine, Kind::dnsdist, Kind::unbound};

// One row of the table: a figure per server, NaN where there is none.
struct Row {
    QString label;
    bool higherIsBetter;
    std::map<Kind, double> values;
};

class Bench {
public:
    Bench(const peers::Certs &certs, const peers::Unbound &upstream, int seconds, int rounds)
        : m_certs(certs), m_upstream(upstream), m_seconds(seconds), m_rounds(rounds)
    {}

    bool engineBuilt() const
    {
#ifdef HALYARD_ENGINE_PATH
        return true;
#else
        return false;
#endif
    }

    // Each server through each upstream it supports: it starts, answers
    // every one of a few queries with NOERROR from the upstream's zone, and
    // (dnsdist) says it reached the upstream over TLS. Empty when all did.
    QStringList check()
    {
        QStringList failures;
        const QString names = nameFile(m_files, QStringLiteral("check"), 50);
        for (Kind kind : kKinds) {
            if (kind == Kind::engine && !engineBuilt()) {
                failures << QStringLiteral("halyard-engine is not built in this tree");
                continue;
            }
            for (Upstream upstream : {Upstream::doh, Upstream::dot}) {
                Server server(kind, m_certs, m_upstream);
                if (!server.supports(upstream))
                    continue;
                const QString what = QStringLiteral("%1 over %2").arg(server.name(), upstreamName(upstream));
                const qsizetype before = failures.size();
                if (!server.start(upstream, true)) {
                    failures << what + QStringLiteral(": did not start or never answered");
                    continue;
                }
                PerfLoad load;
                load.clients = 2;
                load.perQuery = true;
                const PerfRun run = dnsperf(server.port(), names, load);
                if (!run.ran || run.completed != 50 || run.noerror != 50)
                    failures << what + QStringLiteral(": dnsperf got %1 of 50 answers, %2 NOERROR\n%3")
                                           .arg(run.completed)
                                           .arg(run.noerror)
                                           .arg(QString::fromLocal8Bit(run.report));
                if (const QString tls = server.checkTls(upstream); !tls.isEmpty())
                    failures << what + QStringLiteral(": ") + tls;
                std::printf("%-32s %s\n", qPrintable(what), failures.size() == before ? "answers" : "FAILED");
                std::fflush(stdout);
            }
        }
        return failures;
    }

    void run()
    {
        measureHits();
        measureMisses(Upstream::doh);
        measureMisses(Upstream::dot);
        if (!m_perfDir.isEmpty())
            return;
        measureMemory();
        printTable();
    }

    // Profiles the engine alone instead of comparing: its figures are then
    // disturbed by the sampling and are not printed as a table.
    void profileInto(const QString &dir)
    {
        m_perfDir = dir;
    }

private:
    std::vector<Kind> kinds(Upstream upstream) const
    {
        std::vector<Kind> out;
        for (Kind kind : kKinds)
            if ((kind != Kind::engine || engineBuilt()) && (upstream == Upstream::dot || kind != Kind::unbound) &&
                (m_perfDir.isEmpty() || kind == Kind::engine))
                out.push_back(kind);
        return out;
    }

    // Starts `kind` afresh, runs `body` on it, and says so when it would not.
    bool with(Kind kind, Upstream upstream, const std::function<void(Server &)> &body)
    {
        Server server(kind, m_certs, m_upstream);
        if (!server.start(upstream)) {
            std::printf("  %s over %s did not start\n", server.name(), upstreamName(upstream));
            return false;
        }
        if (m_threads.find(kind) == m_threads.end())
            m_threads[kind] = procStatus(server.pid(), "Threads");
        body(server);
        return true;
    }

    // dnsperf at full load; with --perf, the engine's run is also sampled by
    // `perf record -g` into the folder given, one file per measurement.
    PerfRun saturate(Server &server, const QString &names, const PerfLoad &load, const QString &what)
    {
        if (m_perfDir.isEmpty() || server.kind() != Kind::engine)
            return dnsperf(server.port(), names, load);
        const QString data = QDir(m_perfDir).filePath(what + QStringLiteral(".data"));
        QProcess perf;
        perf.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        perf.start(QStringLiteral("perf"),
                   {"record", "-g", "-F", "999", "-o", data, "-p", QString::number(server.pid())});
        perf.waitForStarted(5000);
        QThread::msleep(500); // perf attaches after it has started
        const PerfRun run = dnsperf(server.port(), names, load);
        ::kill(pid_t(perf.processId()), SIGINT);
        perf.waitForFinished(30000);
        std::printf("  perf samples: %s\n", qPrintable(data));
        return run;
    }

    void note(const char *what, Kind kind, const PerfRun &run)
    {
        std::printf("  %-26s %-15s %9.0f qps  %7lld sent  %5lld lost\n", what, Server::name(kind), run.qps,
                    static_cast<long long>(run.sent), static_cast<long long>(run.lost));
        if (!run.ran)
            std::printf("%s\n", run.report.constData());
        std::fflush(stdout);
    }

    // The median of m_rounds runs at full load per server, taken in turns so
    // that whatever else the machine does falls on all of them alike.
    void saturation(Row &row, Upstream upstream, const std::function<PerfRun(Server &)> &measure)
    {
        std::map<Kind, std::vector<double>> samples;
        for (int round = 0; round < m_rounds; ++round)
            for (Kind kind : kinds(upstream))
                with(kind, upstream, [&](Server &server) {
                    const PerfRun run = measure(server);
                    note("saturation", kind, run);
                    if (run.ran)
                        samples[kind].push_back(run.qps);
                });
        for (const auto &[kind, values] : samples)
            row.values[kind] = percentile(values, 50);
        m_rows.push_back(row);
    }

    // A quarter of the slowest server's saturation, in whole hundreds: a load
    // every one of them, and dnsperf writing a line per query, carries
    // without queueing.
    static int moderateRate(const std::map<Kind, double> &saturation)
    {
        double slowest = 0;
        for (const auto &[kind, qps] : saturation)
            if (qps > 0 && (slowest == 0 || qps < slowest))
                slowest = qps;
        return std::max(100, int(slowest / 4 / 100) * 100);
    }

    // p50 and p99 at `rate`, each the median over m_rounds runs taken in
    // turns: a single run's tail is mostly whatever else the shared machine
    // did during it.
    void latency(const QString &label, Upstream upstream, int rate,
                 const std::function<PerfRun(Server &, const PerfLoad &)> &measure)
    {
        std::map<Kind, std::vector<double>> p50s, p99s;
        for (int round = 0; round < m_rounds; ++round)
            for (Kind kind : kinds(upstream))
                with(kind, upstream, [&](Server &server) {
                    PerfLoad load;
                    load.rate = rate;
                    load.perQuery = true;
                    const PerfRun run = measure(server, load);
                    note(qPrintable(QStringLiteral("at %1 qps").arg(rate)), kind, run);
                    if (run.qps < 0.9 * rate)
                        std::printf("  %s did not keep %d qps: its latencies include queueing\n", Server::name(kind),
                                    rate);
                    if (run.latencyMs.empty())
                        return;
                    p50s[kind].push_back(percentile(run.latencyMs, 50));
                    p99s[kind].push_back(percentile(run.latencyMs, 99));
                });
        Row p50{label + QStringLiteral(" p50 ms"), false, {}}, p99{label + QStringLiteral(" p99 ms"), false, {}};
        for (const auto &[kind, values] : p50s)
            p50.values[kind] = percentile(values, 50);
        for (const auto &[kind, values] : p99s)
            p99.values[kind] = percentile(values, 50);
        m_rows.push_back(p50);
        m_rows.push_back(p99);
    }

    void measureHits()
    {
        std::printf("\ncache hits (DoT upstream): 10 names, warmed, then asked again and again\n");
        const QString names = nameFile(m_files, QStringLiteral("hit"), 10);
        const auto warm = [&](Server &server) {
            PerfLoad load;
            load.clients = 1;
            load.runs = 2;
            dnsperf(server.port(), names, load);
        };
        Row qps{QStringLiteral("hits qps"), true, {}};
        saturation(qps, Upstream::dot, [&](Server &server) {
            warm(server);
            PerfLoad load;
            load.seconds = m_seconds;
            load.runs = 1 << 30;
            return saturate(server, names, load, QStringLiteral("hits"));
        });
        const int rate = moderateRate(qps.values);
        latency(QStringLiteral("hits @%1").arg(rate), Upstream::dot, rate, [&](Server &server, PerfLoad load) {
            warm(server);
            load.seconds = m_seconds;
            load.runs = 1 << 30;
            return dnsperf(server.port(), names, load);
        });
    }

    void measureMisses(Upstream upstream)
    {
        const char *via = upstreamName(upstream);
        std::printf("\ncache misses through %s: every name asked once\n", via);
        Row qps{QStringLiteral("misses %1 qps").arg(via), true, {}};
        saturation(qps, upstream, [&](Server &server) {
            // More names than any server here answers in the time given.
            const QString tag = QStringLiteral("miss-%1-%2").arg(via).arg(m_runs++);
            PerfLoad load;
            load.seconds = m_seconds;
            load.outstanding = 200;
            return saturate(server, nameFile(m_files, tag, 40000 * m_seconds), load,
                            QStringLiteral("misses-%1").arg(via));
        });
        const int rate = moderateRate(qps.values);
        latency(QStringLiteral("misses %1 @%2").arg(via).arg(rate), upstream, rate,
                [&](Server &server, const PerfLoad &load) {
                    const QString tag = QStringLiteral("late-%1-%2").arg(via).arg(m_runs++);
                    return dnsperf(server.port(), nameFile(m_files, tag, rate * m_seconds), load);
                });
    }

    void measureMemory()
    {
        std::printf("\nmemory: %d names through each (DoT upstream), every one a miss\n", kMemoryNames);
        Row idle{QStringLiteral("RSS at start MiB"), false, {}};
        Row peak{QStringLiteral("peak RSS, 100k names MiB"), false, {}};
        for (Kind kind : kinds(Upstream::dot))
            with(kind, Upstream::dot, [&](Server &server) {
                idle.values[kind] = double(procStatus(server.pid(), "VmHWM")) / 1024;
                PerfLoad load;
                const PerfRun run = dnsperf(
                    server.port(), nameFile(m_files, QStringLiteral("mem-%1").arg(int(kind)), kMemoryNames), load);
                note("100k names", kind, run);
                peak.values[kind] = double(procStatus(server.pid(), "VmHWM")) / 1024;
            });
        m_rows.push_back(idle);
        m_rows.push_back(peak);
    }

    void printTable()
    {
        std::printf("\n%-28s %15s %15s %15s %16s\n", "", "halyard-engine", "dnsdist", "unbound", "halyard:dnsdist");
        const auto cell = [](const Row &row, Kind kind) {
            const auto it = row.values.find(kind);
            return it == row.values.end() || std::isnan(it->second) ? QStringLiteral("n/a")
                                                                    : QString::number(it->second, 'f', 2);
        };
        for (const Row &row : m_rows) {
            const auto ours = row.values.find(Kind::engine), theirs = row.values.find(Kind::dnsdist);
            QString ratio = QStringLiteral("n/a");
            if (ours != row.values.end() && theirs != row.values.end() && theirs->second > 0)
                ratio =
                    QStringLiteral("%1 (%2)").arg(QString::number(ours->second / theirs->second, 'f', 2),
                                                  row.higherIsBetter ? QStringLiteral("up") : QStringLiteral("down"));
            std::printf("%-28s %15s %15s %15s %16s\n", qPrintable(row.label), qPrintable(cell(row, Kind::engine)),
                        qPrintable(cell(row, Kind::dnsdist)), qPrintable(cell(row, Kind::unbound)), qPrintable(ratio));
        }
        std::printf("\nratio: halyard-engine's figure over dnsdist's; (up) higher is better, (down) lower is better\n");
        std::printf("threads each server ran:");
        for (const auto &[kind, threads] : m_threads)
            std::printf("  %s %lld", Server::name(kind), static_cast<long long>(threads));
        std::printf("\n");
    }

    const peers::Certs &m_certs;
    const peers::Unbound &m_upstream;
    const int m_seconds;
    const int m_rounds;
    QTemporaryDir m_files;
    int m_runs = 0;
    std::vector<Row> m_rows;
    std::map<Kind, qint64> m_threads;
    QString m_perfDir;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const bool quick = arguments.contains(QStringLiteral("--quick"));
    const int secondsAt = int(arguments.indexOf(QStringLiteral("--seconds")));
    const int seconds = secondsAt > 0 ? std::max(1, arguments.value(secondsAt + 1).toInt()) : 10;
    const int roundsAt = int(arguments.indexOf(QStringLiteral("--rounds")));
    const int rounds = roundsAt > 0 ? std::max(1, arguments.value(roundsAt + 1).toInt()) : 3;

    for (const char *tool : {"dnsperf", "dnsdist", "unbound"})
        if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty() &&
            QStandardPaths::findExecutable(QLatin1String(tool), {"/usr/sbin", "/sbin"}).isEmpty()) {
            std::fprintf(stderr, "bench_engine: %s is not installed; scripts/install-deps installs it\n", tool);
            return 1;
        }

    peers::Certs certs;
    if (!certs.generate()) {
        std::fprintf(stderr, "could not make the test certificates\n");
        return 1;
    }
    // Two threads, so that the upstream keeps up with the forwarders' misses
    // while they and dnsperf share the machine.
    peers::Unbound upstream;
    if (!upstream.start(certs, 2)) {
        std::fprintf(stderr, "could not start the local unbound\n");
        return 1;
    }

    Bench bench(certs, upstream, seconds, rounds);
    if (const int at = int(arguments.indexOf(QStringLiteral("--perf"))); at > 0) {
        if (!bench.engineBuilt() || !QDir().mkpath(arguments.value(at + 1))) {
            std::fprintf(stderr, "--perf needs halyard-engine and a folder for the samples\n");
            return 1;
        }
        bench.profileInto(QDir(arguments.value(at + 1)).absolutePath());
    }
    const QStringList failures = bench.check();
    for (const QString &failure : failures)
        std::fprintf(stderr, "%s\n", qPrintable(failure));
    if (quick)
        return failures.isEmpty() ? 0 : 1;

    QFile load(QStringLiteral("/proc/loadavg"));
    load.open(QIODevice::ReadOnly);
    std::printf("\nload average before the run: %s", load.readAll().constData());
    std::printf("one server at a time on %d cores, which dnsperf (-T 1, 20 clients over UDP) shares; "
                "%d s per measurement, each run %d times\n",
                QThread::idealThreadCount(), seconds, rounds);
    bench.run();
    return 0;
}
