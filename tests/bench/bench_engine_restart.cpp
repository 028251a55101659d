// halyard-engine killed with SIGKILL while dnsperf drives it, and started
// again as its unit does (Restart=on-failure, RestartSec=100ms), from the
// configuration it kept in its state directory. Upstream is the suite's local
// unbound over DoH.
//
// Two clients measure each kill: dnsperf at a fixed rate (cache misses, every
// name new) counts what went unanswered; a probe of our own sends one query
// (a new name, so it goes upstream) every 2 ms and timestamps every answer,
// which gives the outage window: from the kill to the first answer after it.
// After the kills the network "changes" (the engine's test seam for it): its
// upstream connection is dropped and made again, measured the same way.
//
//   bench_engine_restart [--kills N] [--rate QPS]   (3 kills, 2000 qps)
//   bench_engine_restart --quick                    one kill at a low rate
//
// Prints figures and asserts no timings; it fails only when the engine
// cannot be started or never answers again.

#include "bench_support.h"
#include "peers.h"

#include "models/engine_config.h"
#include "services/dns_wire.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <map>

using namespace halyard;
using bench::answersUdp;
using bench::writeFile;

namespace {

// What systemd waits before it starts the unit again.
constexpr int kRestartSecMs = 100;
constexpr int kProbeEveryMs = 2;

// The event loop for `ms`: QTest::qWait sleeps between passes, which would
// hold the probe's 2 ms timer back.
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The app's configuration with the local unbound as the one resolver over
// DoH, as the app would have applied it (and the engine kept it).
QByteArray engineConfig(const peers::Unbound &upstream)
{
    EngineConfig engine;
    engine.dns.mode = DnsMode::custom;
    engine.dns.customDohUrl = upstream.dohUrl();
    engine.dns.fallbackEnabled = false;
    engine.failureMode = FailureMode::failClosed;
    return QByteArray::fromStdString(engine.toJson().dump());
}

// One query every few milliseconds, each with its own ID; answers are
// timestamped on the same clock as the kills.
class Probe : public QObject {
public:
    // Unconnected: the port refusing while the engine is down must not
    // turn into a socket error that stops the probe.
    Probe(quint16 port, const QElapsedTimer &clock) : m_clock(clock), m_port(port)
    {
        m_socket.bind(QHostAddress::LocalHost, 0);
        connect(&m_socket, &QUdpSocket::readyRead, this, [this] { read(); });
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(kProbeEveryMs);
        connect(&m_timer, &QTimer::timeout, this, [this] { send(); });
        m_timer.start();
    }

    // The first answer to a query sent after `since`.
    qint64 firstAnswerAfter(qint64 since) const
    {
        for (const auto &[sentAt, answeredAt] : m_answered)
            if (sentAt >= since)
                return answeredAt;
        return -1;
    }
    // The longest time, from `since` on, that a sent query waited for the
    // next answer to arrive.
    qint64 longestGapAfter(qint64 since) const
    {
        qint64 longest = 0;
        qint64 previous = since;
        std::vector<qint64> answers;
        for (const auto &[sentAt, answeredAt] : m_answered)
            if (answeredAt >= since)
                answers.push_back(answeredAt);
        std::sort(answers.begin(), answers.end());
        for (const qint64 at : answers) {
            longest = std::max(longest, at - previous);
            previous = at;
        }
        return longest;
    }
    qint64 sent() const { return qint64(m_sentAt.size()); }
    qint64 unanswered() const { return sent() - qint64(m_answered.size()); }

private:
    void send()
    {
        // A new name each time, under the zone's wildcard: every probe goes
        // upstream, so a gap is the engine's and its upstream link's.
        const quint16 id = quint16(m_sentAt.size());
        QByteArray query = DnsWire::encodeQuery(QStringLiteral("p%1.w.halyard.test").arg(id));
        query[0] = char(id >> 8);
        query[1] = char(id & 0xff);
        m_sentAt.push_back(m_clock.elapsed());
        m_socket.writeDatagram(query, QHostAddress::LocalHost, m_port);
    }
    void read()
    {
        while (m_socket.hasPendingDatagrams()) {
            QByteArray reply(int(m_socket.pendingDatagramSize()), '\0');
            m_socket.readDatagram(reply.data(), reply.size());
            if (reply.size() < 12 || (quint8(reply[3]) & 0x0f) != 0)
                continue; // only good answers count as service
            const quint16 id = quint16((quint8(reply[0]) << 8) | quint8(reply[1]));
            if (id < m_sentAt.size())
                m_answered.emplace(m_sentAt[id], m_clock.elapsed());
        }
    }

    const QElapsedTimer &m_clock;
    quint16 m_port;
    QUdpSocket m_socket;
    QTimer m_timer;
    std::vector<qint64> m_sentAt;
    std::multimap<qint64, qint64> m_answered; // sent at -> answered at
};

// The engine as its unit runs it, restarted after a failure like systemd.
class Supervised : public peers::Process {
public:
    Supervised(const peers::Certs &certs, quint16 port, QString stateDir, QString networkFile)
        : m_certs(certs), m_port(port), m_stateDir(std::move(stateDir)), m_networkFile(std::move(networkFile))
    {
        QObject::connect(&process(), &QProcess::finished, &process(), [this] {
            if (m_supervising)
                QTimer::singleShot(kRestartSecMs, &process(), [this] {
                    if (m_supervising)
                        launch();
                });
        });
    }
    ~Supervised() { m_supervising = false; }
    void launch()
    {
        process().setStandardOutputFile(QProcess::nullDevice());
        process().start(QStringLiteral(HALYARD_ENGINE_PATH),
                        {QStringLiteral("--no-bus"), QStringLiteral("--listen"),
                         QStringLiteral("127.0.0.1:%1").arg(m_port), QStringLiteral("--state-dir"), m_stateDir,
                         QStringLiteral("--ca-file"), m_certs.path(QStringLiteral("ca.pem")),
                         QStringLiteral("--network-fingerprint-file"), m_networkFile});
    }
    void supervise(bool on) { m_supervising = on; }

private:
    const peers::Certs &m_certs;
    quint16 m_port;
    QString m_stateDir;
    QString m_networkFile;
    bool m_supervising = true;
};

struct DnsperfRun {
    qint64 sent = 0;
    qint64 completed = 0;
    qint64 lost = 0;
};

DnsperfRun parseDnsperf(const QByteArray &output)
{
    DnsperfRun run;
    for (const QByteArray &raw : output.split('\n')) {
        const QByteArray line = raw.trimmed();
        const QByteArray value = line.mid(line.indexOf(':') + 1).trimmed().split(' ').value(0);
        if (line.startsWith("Queries sent:"))
            run.sent = value.toLongLong();
        else if (line.startsWith("Queries completed:"))
            run.completed = value.toLongLong();
        else if (line.startsWith("Queries lost:"))
            run.lost = value.toLongLong();
    }
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const bool quick = arguments.contains(QStringLiteral("--quick"));
    const int killsAt = int(arguments.indexOf(QStringLiteral("--kills")));
    const int kills = quick ? 1 : killsAt > 0 ? std::max(1, arguments.value(killsAt + 1).toInt()) : 3;
    const int rateAt = int(arguments.indexOf(QStringLiteral("--rate")));
    const int rate = quick ? 200 : rateAt > 0 ? std::max(1, arguments.value(rateAt + 1).toInt()) : 2000;

    peers::Certs certs;
    peers::Unbound upstream;
    if (!certs.generate() || !upstream.start(certs, 2)) {
        std::fprintf(stderr, "bench_engine_restart: the local unbound did not start\n");
        return 1;
    }
    QTemporaryDir dir;
    const QString stateDir = dir.filePath(QStringLiteral("state"));
    QDir().mkpath(stateDir);
    // As Apply left it: the engine starts with what it kept.
    if (!writeFile(stateDir + QStringLiteral("/config.json"), engineConfig(upstream))) {
        std::fprintf(stderr, "bench_engine_restart: cannot write the kept configuration\n");
        return 1;
    }
    const QString networkFile = dir.filePath(QStringLiteral("network"));
    writeFile(networkFile, "first");
    const quint16 port = peers::freeUdpPort();
    Supervised engine(certs, port, stateDir, networkFile);
    engine.launch();
    if (!QTest::qWaitFor([&] { return answersUdp(port, 300); }, 15000)) {
        std::fprintf(stderr, "bench_engine_restart: the engine never answered\n");
        return 1;
    }

    // Every name new, so each query goes on to unbound over DoH.
    const int seconds = 2 + kills * 3 + 4;
    QByteArray names;
    for (int i = 0; i < rate * (seconds + 2); ++i)
        names += "k" + QByteArray::number(i) + ".w.halyard.test A\n";
    const QString nameFile = dir.filePath(QStringLiteral("names.txt"));
    writeFile(nameFile, names);
    QProcess dnsperf;
    dnsperf.start(QStringLiteral("dnsperf"),
                  {"-s", "127.0.0.1", "-p", QString::number(port), "-d", nameFile, "-c", "10", "-T", "1", "-l",
                   QString::number(seconds), "-Q", QString::number(rate), "-t", "1"});
    if (!dnsperf.waitForStarted(5000)) {
        std::fprintf(stderr, "bench_engine_restart: dnsperf is not installed; scripts/install-deps installs it\n");
        return 1;
    }

    QElapsedTimer clock;
    clock.start();
    Probe probe(port, clock);
    std::vector<qint64> killedAt;
    for (int k = 0; k < kills; ++k) {
        runFor(k == 0 ? 2000 : 3000);
        killedAt.push_back(clock.elapsed());
        ::kill(pid_t(engine.process().processId()), SIGKILL);
    }
    runFor(3000);
    writeFile(networkFile, "second");
    const qint64 networkChangedAt = clock.elapsed();
    runFor(3000);
    const bool back = answersUdp(port, 1000);
    runFor(100);
    if (!dnsperf.waitForFinished((seconds + 10) * 1000))
        dnsperf.kill();
    engine.supervise(false);
    engine.stop();

    const DnsperfRun run = parseDnsperf(dnsperf.readAllStandardOutput());
    std::printf("halyard-engine killed %d time(s) under %d qps of cache misses (DoH to a local unbound),\n"
                "restarted %d ms after each death, as its unit does; probe: one query every %d ms\n\n",
                kills, rate, kRestartSecMs, kProbeEveryMs);
    std::printf("%-6s %22s\n", "kill", "outage window (ms)");
    bool allBack = back;
    for (size_t i = 0; i < killedAt.size(); ++i) {
        const qint64 answer = probe.firstAnswerAfter(killedAt[i]);
        allBack = allBack && answer >= 0;
        std::printf("%-6zu %22s\n", i + 1,
                    answer < 0 ? "never answered" : qPrintable(QString::number(answer - killedAt[i])));
    }
    // The engine looks at the network every 2 s: the change is seen up to
    // that much later, and answers go on meanwhile over the old connection.
    const qint64 afterChange = probe.longestGapAfter(networkChangedAt);
    std::printf("\nnetwork change: longest wait for an answer in the 3 s after it: %lld ms\n", qlonglong(afterChange));
    std::printf("\ndnsperf: %lld sent, %lld answered, %lld unanswered (%.2f%%)\n", qlonglong(run.sent),
                qlonglong(run.completed), qlonglong(run.lost),
                run.sent > 0 ? 100.0 * double(run.lost) / double(run.sent) : 0.0);
    std::printf("probe:   %lld sent, %lld unanswered\n", qlonglong(probe.sent()), qlonglong(probe.unanswered()));
    if (!allBack) {
        std::fprintf(stderr, "bench_engine_restart: the engine did not answer again after a kill\n");
        return 1;
    }
    return 0;
}
