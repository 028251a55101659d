// Latency of fresh-connection queries through our DoH client and our DoT
// path, next to kdig +https and kdig +tls against the same local unbound for
// the same names, in both trust configurations:
//   - extra anchor: the test CA handed over as an added anchor, as
//     `halyard-cli --ca-file` does;
//   - system store: the test CA installed in the system's store, as a user's
//     resolver is trusted. The store is the machine's own with the CA added,
//     bound over /etc/ssl/certs in a private mount namespace (needs root and
//     unshare; otherwise that part is skipped and says so).
// Every query opens a new TCP and TLS connection on both sides. Ours is
// timed to the answer, as kdig times its own ("in 5.5 ms") and as the app
// shows a latency: the orderly close comes after the clock stops.
// Then the wall time of whole commands: `halyard-cli resolve doh … --ca-file`
// next to kdig with the same CA file. Prints figures; asserts nothing.
//
//   bench_dns_latency [COUNT]               (50 when not given)
//   bench_dns_latency --system-store COUNT  the second part, in its namespace

#include "peers.h"

#include "services/dns_service.h"
#include "support/await.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

using namespace halyard;

namespace {

const QStringList kNames{"a.halyard.test", "alias.halyard.test", "dual.halyard.test"};

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

QStringList kdigArguments(const QString &caFile, quint16 port, bool https, const QString &name)
{
    // An empty +tls-ca asks for the system's store.
    return {"@127.0.0.1",
            "-p",
            QString::number(port),
            https ? "+https=/dns-query" : "+tls",
            caFile.isEmpty() ? QStringLiteral("+tls-ca") : "+tls-ca=" + caFile,
            "+tls-hostname=localhost",
            name,
            "A"};
}

// kdig's own measurement of the query ("From ... in 5.5 ms"), which like ours
// includes the TCP and TLS handshakes of its fresh connection.
std::optional<double> kdigMs(const QString &caFile, quint16 port, bool https, const QString &name)
{
    QProcess process;
    process.start("kdig", kdigArguments(caFile, port, https, name));
    if (!process.waitForFinished(15000))
        return std::nullopt;
    static const QRegularExpression time(R"(\) in ([0-9.]+) ms)");
    const auto match = time.match(QString::fromLatin1(process.readAllStandardOutput()));
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toDouble();
}

// Wall time of a whole command, or nothing when it failed.
std::optional<double> wallMs(const QString &program, const QStringList &arguments)
{
    QProcess process;
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    if (!process.waitForFinished(15000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return double(clock.nsecsElapsed()) / 1e6;
}

void printRow(const char *label, const std::vector<double> &ours, const std::vector<double> &theirs)
{
    const double a = median(ours), b = median(theirs);
    std::printf("%-14s %12.2f %12.2f %8.2f\n", label, a, b, b > 0 ? a / b : 0.0);
}

// Median per-query latencies, ours and kdig's; without `extraAnchor` both
// sides trust the system store alone.
void measureQueries(const peers::Certs &certs, const peers::Unbound &unbound, bool extraAnchor, int count)
{
    DnsServiceOptions options;
    if (extraAnchor)
        options.extraCaCertificates = certs.ca();
    DnsService dns(options);
    const QString caFile = extraAnchor ? certs.path("ca.pem") : QString();

    // The address, not "localhost": kdig is pointed at 127.0.0.1 too, so
    // neither side pays for a name lookup.
    const QString dohUrl = QStringLiteral("https://127.0.0.1:%1/dns-query").arg(unbound.dohPort());
    std::vector<double> ourDoh, ourDot, kdigDoh, kdigDot;
    int failures = 0;
    // One warm-up round each so that first-use costs (library loading) are
    // not counted on either side.
    for (int i = -1; i < count; ++i) {
        const QString name = kNames[std::max(i, 0) % kNames.size()];
        const DnsAnswer doh = test::await(dns.resolveDoh(name, dohUrl));
        const DnsAnswer dot = test::await(dns.resolveDotName(name, "127.0.0.1", unbound.dotPort()));
        const auto kdigHttps = kdigMs(caFile, unbound.dohPort(), true, name);
        const auto kdigTls = kdigMs(caFile, unbound.dotPort(), false, name);
        if (!doh.ok() || !dot.ok() || !kdigHttps || !kdigTls) {
            if (failures++ == 0)
                std::fprintf(stderr, "failed round: doh %s, dot %s, kdig https %s, kdig tls %s\n",
                             qPrintable(doh.errorText()), qPrintable(dot.errorText()), kdigHttps ? "ok" : "failed",
                             kdigTls ? "ok" : "failed");
            continue;
        }
        if (i < 0)
            continue;
        ourDoh.push_back(double(doh.latencyNs) / 1e6);
        ourDot.push_back(double(dot.latencyNs) / 1e6);
        kdigDoh.push_back(*kdigHttps);
        kdigDot.push_back(*kdigTls);
    }
    std::printf("\nper query, %s, %zu samples (%d failed rounds)\n",
                extraAnchor ? "test CA as an extra anchor (--ca-file)" : "test CA in the system store", ourDoh.size(),
                failures);
    std::printf("%-14s %12s %12s %8s\n", "median", "halyard ms", "kdig ms", "ratio");
    printRow("DoH", ourDoh, kdigDoh);
    printRow("DoT", ourDot, kdigDot);
}

void measureCommands(const peers::Certs &certs, const peers::Unbound &unbound, int count)
{
    const QString dohUrl = QStringLiteral("https://127.0.0.1:%1/dns-query").arg(unbound.dohPort());
    const QString caFile = certs.path("ca.pem");
    std::vector<double> ours, theirs;
    for (int i = -1; i < count; ++i) {
        const QString name = kNames[std::max(i, 0) % kNames.size()];
        const auto cli = wallMs(HALYARD_CLI_PATH, {"resolve", "doh", dohUrl, name, "--ca-file", caFile});
        const auto kdig = wallMs("kdig", kdigArguments(caFile, unbound.dohPort(), true, name));
        if (!cli || !kdig || i < 0)
            continue;
        ours.push_back(*cli);
        theirs.push_back(*kdig);
    }
    std::printf("\nwhole command, DoH with the CA file, %zu runs\n", ours.size());
    std::printf("%-14s %12s %12s %8s\n", "median wall", "halyard-cli", "kdig", "ratio");
    printRow("resolve doh", ours, theirs);
}

// Binds a copy of the system's store with the test CA added over
// /etc/ssl/certs: both the hashed folder Qt and OpenSSL look names up in and
// the bundle GnuTLS (kdig) reads.
bool installInSystemStore(const peers::Certs &certs, const QString &store)
{
    const QString script = QStringLiteral(R"(set -e
cp -a /etc/ssl/certs/. "$2/"
cp "$1" "$2/halyard-test-ca.pem"
ln -s halyard-test-ca.pem "$2/$(openssl x509 -hash -noout -in "$1").0"
cat "$1" >> "$2/ca-certificates.crt"
mount --bind "$2" /etc/ssl/certs
)");
    QProcess shell;
    shell.setProcessChannelMode(QProcess::ForwardedChannels);
    shell.start("sh", {"-c", script, "sh", certs.path("ca.pem"), store});
    return shell.waitForFinished(15000) && shell.exitStatus() == QProcess::NormalExit && shell.exitCode() == 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const bool systemStore = arguments.value(1) == QLatin1String("--system-store");
    const int count = std::max(1, arguments.value(systemStore ? 2 : 1, QStringLiteral("50")).toInt());

    peers::Certs certs;
    if (!certs.generate()) {
        std::fprintf(stderr, "could not make the test certificates\n");
        return 1;
    }
    QTemporaryDir store;
    if (systemStore && (!store.isValid() || !installInSystemStore(certs, store.path()))) {
        std::fprintf(stderr, "could not put the test CA in the system store\n");
        return 1;
    }
    peers::Unbound unbound;
    if (!unbound.start(certs)) {
        std::fprintf(stderr, "could not start the local unbound\n");
        return 1;
    }
    if (systemStore) {
        measureQueries(certs, unbound, false, count);
        return 0;
    }

    std::printf("fresh-connection queries against local unbound\n");
    measureQueries(certs, unbound, true, count);
    measureCommands(certs, unbound, std::max(5, count / 2));
    std::fflush(stdout);

    if (geteuid() != 0 || QStandardPaths::findExecutable("unshare").isEmpty()) {
        std::printf("\nper query, test CA in the system store: skipped (needs root and unshare)\n");
        return 0;
    }
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start("unshare", {"--mount", "--propagation", "private", QCoreApplication::applicationFilePath(),
                            "--system-store", QString::number(count)});
    if (!child.waitForFinished(-1) || child.exitCode() != 0)
        std::printf("\nper query, test CA in the system store: the measurement failed\n");
    return 0;
}
