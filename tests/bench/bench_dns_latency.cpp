// Median latency of fresh-connection queries through our DoH client and our
// DoT path, next to kdig +https and kdig +tls against the same local unbound
// for the same names. Every query opens a new TCP and TLS connection on both
// sides. Prints figures; asserts nothing.
//
//   bench_dns_latency [COUNT]      (50 when not given)

#include "peers.h"

#include "services/dns_service.h"
#include "support/await.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>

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

// kdig's own measurement of the query ("From ... in 5.5 ms"), which like ours
// includes the TCP and TLS handshakes of its fresh connection.
std::optional<double> kdigMs(const peers::Certs &certs, quint16 port, bool https, const QString &name)
{
    QProcess process;
    process.start("kdig", {"@127.0.0.1", "-p", QString::number(port), https ? "+https=/dns-query" : "+tls",
                           "+tls-ca=" + certs.path("ca.pem"), "+tls-hostname=localhost", name, "A"});
    if (!process.waitForFinished(15000))
        return std::nullopt;
    static const QRegularExpression time(R"(\) in ([0-9.]+) ms)");
    const auto match = time.match(QString::fromLatin1(process.readAllStandardOutput()));
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1).toDouble();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 50;

    peers::Certs certs;
    peers::Unbound unbound;
    if (!certs.generate() || !unbound.start(certs)) {
        std::fprintf(stderr, "could not start the local unbound\n");
        return 1;
    }
    DnsServiceOptions options;
    options.extraCaCertificates = certs.ca();
    DnsService dns(options);

    // The address, not "localhost": kdig is pointed at 127.0.0.1 too, so
    // neither side pays for a name lookup.
    const QString dohUrl = QStringLiteral("https://127.0.0.1:%1/dns-query").arg(unbound.dohPort());
    std::vector<double> ourDoh, ourDot, kdigDoh, kdigDot;
    int failures = 0;
    // One warm-up round each so that first-use costs (library loading, the
    // trust store) are not counted on either side.
    for (int i = -1; i < count; ++i) {
        const QString name = kNames[std::max(i, 0) % kNames.size()];
        QElapsedTimer timer;

        timer.start();
        const DnsAnswer doh = test::await(dns.resolveDoh(name, dohUrl));
        const double dohMs = timer.nsecsElapsed() / 1e6;
        timer.start();
        const DnsAnswer dot = test::await(dns.resolveDotName(name, "127.0.0.1", unbound.dotPort()));
        const double dotMs = timer.nsecsElapsed() / 1e6;
        const auto kdigHttps = kdigMs(certs, unbound.dohPort(), true, name);
        const auto kdigTls = kdigMs(certs, unbound.dotPort(), false, name);

        if (!doh.ok() || !dot.ok() || !kdigHttps || !kdigTls) {
            ++failures;
            continue;
        }
        if (i < 0)
            continue;
        ourDoh.push_back(dohMs);
        ourDot.push_back(dotMs);
        kdigDoh.push_back(*kdigHttps);
        kdigDot.push_back(*kdigTls);
    }

    std::printf("fresh-connection queries against local unbound, %zu samples each "
                "(%d failed rounds)\n",
                ourDoh.size(), failures);
    std::printf("%-6s %14s %14s %8s\n", "", "halyard (ms)", "kdig (ms)", "ratio");
    const double doh = median(ourDoh), kdoh = median(kdigDoh);
    const double dot = median(ourDot), kdot = median(kdigDot);
    std::printf("%-6s %14.2f %14.2f %8.2f\n", "DoH", doh, kdoh, kdoh > 0 ? doh / kdoh : 0.0);
    std::printf("%-6s %14.2f %14.2f %8.2f\n", "DoT", dot, kdot, kdot > 0 ? dot / kdot : 0.0);
    return 0;
}
