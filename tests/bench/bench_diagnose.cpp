// halyard-cli diagnose, timed from outside. Against healthy local peers
// (unbound, coturn, caddy, the probe fixture): the wall time of the whole
// run next to the sum of the latencies its tests measured, so that any
// waiting the run adds of its own shows as overhead (the goal is under 10%).
// A few tests report no latency (the captive-portal check is a whole HTTPS
// exchange); they are timed in a run of their own and counted with the
// tests' time rather than as overhead.
// Against peers that drop everything (a UDP socket that reads and drops, a
// TCP listener that accepts and stays silent, one whose backlog is full so
// connection attempts go unanswered): how long each test takes, next to the
// limit that bounds it, and how long a whole run takes.
//
//   bench_diagnose [--quick] [RUNS]     (RUNS healthy runs, 5 when not given)
//
// --quick leaves out the whole worst-case run (over a minute, one test after
// another); each test's worst case is still measured, all of them at once.
// Prints figures and asserts no timings; it fails only when a run cannot be
// made or its output cannot be read.
//
// The two tests that ask the operating system's resolver (dns_resolution,
// dns_hijack) are left out: from outside the process that resolver cannot
// be pointed at a local peer, and a benchmark must not query the machine's
// real one.

#include "peers.h"

#include "models/local_time.h"
#include "services/diagnostics_service.h"
#include "services/dns_service.h"
#include "services/probes.h"
#include "support/loopback_peers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>

#ifndef HALYARD_CLI_PATH
#error "HALYARD_CLI_PATH must name the halyard-cli binary"
#endif

using namespace halyard;
using json = nlohmann::json;

using halyard::test::FullBacklog;
using halyard::test::SilentTcp;
using halyard::test::UdpPeer;

namespace {

struct CliRun {
    int exitCode = -1;
    double wallMs = 0;
    QByteArray out;
    QByteArray err;
};

// Starts every command at once and waits for all of them, the bench's own
// peers being served meanwhile. Each run's wall time runs from its start to
// its exit. A run still going after `guardMs` is killed and counts as failed.
std::vector<CliRun> runAll(const std::vector<QStringList> &commands, int guardMs)
{
    std::vector<CliRun> runs(commands.size());
    std::vector<bool> finished(commands.size(), false);
    std::vector<std::unique_ptr<QProcess>> processes;
    QElapsedTimer clock;
    QEventLoop loop;
    size_t left = commands.size();
    clock.start();
    for (size_t i = 0; i < commands.size(); ++i) {
        auto process = std::make_unique<QProcess>();
        auto done = [&, i, p = process.get()] {
            if (finished[i])
                return;
            finished[i] = true;
            runs[i].wallMs = clock.nsecsElapsed() / 1e6;
            if (p->state() == QProcess::NotRunning && p->exitStatus() == QProcess::NormalExit &&
                p->error() != QProcess::FailedToStart) {
                runs[i].exitCode = p->exitCode();
            }
            if (--left == 0)
                loop.quit();
        };
        QObject::connect(process.get(), &QProcess::finished, &loop, done);
        QObject::connect(process.get(), &QProcess::errorOccurred, &loop, [done](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                done();
        });
        process->start(QStringLiteral(HALYARD_CLI_PATH), commands[i]);
        processes.push_back(std::move(process));
    }
    QTimer::singleShot(guardMs, &loop, &QEventLoop::quit);
    if (left > 0)
        loop.exec();
    for (size_t i = 0; i < processes.size(); ++i) {
        if (processes[i]->state() != QProcess::NotRunning) {
            processes[i]->kill();
            processes[i]->waitForFinished(2000);
        }
        runs[i].out = processes[i]->readAllStandardOutput();
        runs[i].err = processes[i]->readAllStandardError();
    }
    return runs;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

double msBetween(const LocalTime &from, const LocalTime &to)
{
    return double(from.dateTime.msecsTo(to.dateTime)) + (to.microseconds - from.microseconds) / 1000.0;
}

// What one run tells: its own span (from the report's start and finish
// times, so without the process's start-up and printing), the latencies its
// tests reported, and which tests reported none.
struct Measured {
    double runMs = 0;
    double latenciesMs = 0;
    QStringList withoutLatency;
    json results;
};

std::optional<Measured> measured(const CliRun &run)
{
    // 3 is a finished report that could measure nothing (no route out):
    // what peers that drop everything are expected to give.
    if (run.exitCode != 0 && run.exitCode != 3)
        return std::nullopt;
    const json report = json::parse(run.out.toStdString(), nullptr, false);
    if (report.is_discarded() || !report.is_object() || !report["results"].is_array() || report["results"].empty() ||
        !report["started_at"].is_string() || !report["finished_at"].is_string()) {
        return std::nullopt;
    }
    const auto started = LocalTime::parse(QString::fromStdString(report["started_at"].get<std::string>()));
    const auto finished = LocalTime::parse(QString::fromStdString(report["finished_at"].get<std::string>()));
    if (!started || !finished)
        return std::nullopt;
    Measured out;
    out.runMs = msBetween(*started, *finished);
    out.results = report["results"];
    for (const auto &result : report["results"]) {
        if (result.contains("latency_ms") && result["latency_ms"].is_number()) {
            out.latenciesMs += result["latency_ms"].get<double>();
        } else {
            out.withoutLatency << QString::fromStdString(result.value("id", std::string("?")));
        }
    }
    return out;
}

QStringList localTests()
{
    QStringList ids;
    for (const auto &test : DiagnosticsService::tests()) {
        if (test.id != "dns_resolution" && test.id != "dns_hijack")
            ids << test.id;
    }
    return ids;
}

// The limit at which each test gives up on a peer that never answers: the
// product's own values, so the figures follow them.
double limitSeconds(const QString &id)
{
    const ProbeLimits probe;
    const auto dns = DnsServiceOptions{}.timeLimit;
    auto s = [](std::chrono::milliseconds ms) { return ms.count() / 1000.0; };
    if (id == "internet_reachability")
        return 2 * s(probe.tcpConnect); // 1.1.1.1, then 8.8.8.8
    if (id == "latency")
        return 3 * s(probe.tcpConnect); // three samples
    if (id == "captive_portal" || id == "https_reachability")
        return s(probe.httpsGet);
    if (id == "doh" || id == "dot")
        return s(dns); // the call; DoT's TLS connection
    if (id == "tls_handshake")
        return s(probe.tlsConnect);
    if (id == "websocket")
        return s(probe.wsConnect);
    if (id == "quic" || id == "udp")
        return s(probe.reply); // a literal address needs no look-up
    return 0;                  // ipv4, ipv6: the machine's own interfaces
}

QStringList peerArgs(const QString &endpoint, const QString &dohUrl, const QString &dotHost, quint16 dotPort,
                     quint16 reach, quint16 quic, quint16 stun)
{
    return {"--endpoint", endpoint,
            "--doh-url",  dohUrl,
            "--dot-host", dotHost,
            "--dot-port", QString::number(dotPort),
            "--reach",    QStringLiteral("127.0.0.1:%1").arg(reach),
            "--quic",     QStringLiteral("127.0.0.1:%1").arg(quic),
            "--stun",     QStringLiteral("127.0.0.1:%1").arg(stun),
            "--json"};
}

void printFailure(const char *what, const CliRun &run)
{
    std::fprintf(stderr, "%s: exit %d\n%s%s\n", what, run.exitCode, run.err.constData(), run.out.constData());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bool quick = false;
    int runs = 5;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]) == "--quick") {
            quick = true;
        } else {
            runs = std::max(1, atoi(argv[i]));
        }
    }
    const QStringList tests = localTests();
    const QStringList only{"diagnose", "--only", tests.join(',')};

    // Healthy peers.
    peers::Certs certs;
    peers::Unbound unbound;
    peers::Coturn coturn;
    peers::Caddy caddy;
    peers::ProbeFixture probe;
    if (!certs.generate() || !unbound.start(certs) || !coturn.start() || !caddy.start(certs) || !probe.start(certs)) {
        std::fprintf(stderr, "could not start the local peers\n");
        return 1;
    }
    // caddy's TCP port stands in for the internet's; its UDP port answers QUIC.
    const QStringList healthy = only +
                                peerArgs(probe.origin(), unbound.dohUrl(), "localhost", unbound.dotPort(), caddy.port(),
                                         caddy.port(), coturn.port()) +
                                QStringList{"--ca-file", certs.path("ca.pem")};

    std::printf("halyard-cli diagnose against healthy local peers: %lld tests, %d runs after one warm-up\n",
                static_cast<long long>(tests.size()), runs);
    std::printf("%-7s %11s %9s %13s %13s %9s\n", "run", "process ms", "run ms", "latencies ms", "unlisted ms",
                "overhead");
    std::vector<double> wall, span, latencies, unlisted, overhead;
    QStringList withoutLatency;
    for (int i = -1; i < runs; ++i) {
        const CliRun run = runAll({healthy}, 60000).front();
        const auto figures = measured(run);
        if (!figures) {
            printFailure("a healthy run failed", run);
            return 1;
        }
        // The tests that reported no latency, timed together in a run of their
        // own: what they take is theirs, not the runner's.
        double unlistedMs = 0;
        if (!figures->withoutLatency.isEmpty()) {
            QStringList args = healthy;
            args[args.indexOf("--only") + 1] = figures->withoutLatency.join(',');
            const CliRun rest = runAll({args}, 60000).front();
            const auto restFigures = measured(rest);
            if (!restFigures) {
                printFailure("a run of the tests without latency failed", rest);
                return 1;
            }
            unlistedMs = restFigures->runMs;
        }
        if (i < 0)
            continue; // first-use costs (page cache, the trust store)
        withoutLatency = figures->withoutLatency;
        const double tests = figures->latenciesMs + unlistedMs;
        const double share = 100.0 * (figures->runMs - tests) / std::max(tests, 1.0);
        wall.push_back(run.wallMs);
        span.push_back(figures->runMs);
        latencies.push_back(figures->latenciesMs);
        unlisted.push_back(unlistedMs);
        overhead.push_back(share);
        std::printf("%-7d %11.1f %9.1f %13.1f %13.1f %8.1f%%\n", i + 1, run.wallMs, figures->runMs,
                    figures->latenciesMs, unlistedMs, share);
    }
    std::printf("%-7s %11.1f %9.1f %13.1f %13.1f %8.1f%%\n", "median", median(wall), median(span), median(latencies),
                median(unlisted), median(overhead));
    std::printf("process: the whole halyard-cli process, start-up and printing included; run: from the\n"
                "report's start to its finish; latencies: the sum of those the tests reported; unlisted:\n"
                "the tests that report none (%s), timed in a run of their own; overhead: the\n"
                "run beyond latencies and unlisted, as a share of them (goal: under 10%%)\n\n",
                qPrintable(withoutLatency.join(", ")));

    // Peers that drop everything.
    SilentTcp silent;
    UdpPeer sink;
    FullBacklog backlog;
    if (!silent.isListening() || sink.port() == 0 || backlog.port() == 0) {
        std::fprintf(stderr, "could not set up the silent peers\n");
        return 1;
    }
    const QString silentOrigin = QStringLiteral("https://127.0.0.1:%1").arg(silent.serverPort());
    const QStringList dropping = peerArgs(silentOrigin, silentOrigin + "/dns-query", "127.0.0.1", silent.serverPort(),
                                          backlog.port(), sink.port(), sink.port());

    std::printf("worst case: peers that drop everything; each test alone, all at once\n");
    std::printf("%-24s %9s %9s %11s  %s\n", "test", "limit s", "run s", "process s", "outcome");
    std::vector<QStringList> alone;
    for (const QString &id : tests)
        alone.push_back(QStringList{"diagnose", "--only", id} + dropping);
    const std::vector<CliRun> each = runAll(alone, 120000);
    double limits = 0, took = 0, processes = 0;
    for (size_t i = 0; i < each.size(); ++i) {
        const auto figures = measured(each[i]);
        if (!figures) {
            printFailure(qPrintable("a worst-case run of " + tests[int(i)] + " failed"), each[i]);
            return 1;
        }
        const json &result = figures->results[0];
        std::string outcome = result.value("status", std::string("?"));
        if (result.contains("detail") && result["detail"].is_string()) {
            outcome += " — " + result["detail"].get<std::string>();
        }
        const double limit = limitSeconds(tests[int(i)]);
        limits += limit;
        took += figures->runMs / 1000.0;
        processes += each[i].wallMs / 1000.0;
        std::printf("%-24s %9.1f %9.2f %11.2f  %s\n", qPrintable(tests[int(i)]), limit, figures->runMs / 1000.0,
                    each[i].wallMs / 1000.0, outcome.c_str());
    }
    std::printf("%-24s %9.1f %9.2f %11.2f\n\n", "sum", limits, took, processes);

    if (quick) {
        std::printf("whole worst-case run: left out (--quick); the sum above is what it would take\n");
        return 0;
    }
    const CliRun whole = runAll({only + dropping}, 300000).front();
    const auto figures = measured(whole);
    if (!figures) {
        printFailure("the worst-case run failed", whole);
        return 1;
    }
    std::printf("whole worst-case run: %.2f s (process %.2f s), against %.1f s of limits\n", figures->runMs / 1000.0,
                whole.wallMs / 1000.0, limits);
    return 0;
}
