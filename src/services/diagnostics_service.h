#pragma once

#include "models/diagnostics.h"
#include "models/distribution_endpoint.h"
#include "models/dns_config.h"
#include "models/engine_state.h"
#include "services/dns_service.h"
#include "services/probes.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroAsyncGenerator>
#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <vector>

namespace halyard {

struct TestOutcome {
    TestStatus status = TestStatus::pending;
    std::optional<QString> detail;
    std::optional<qint64> latencyMs;
};

// Where the tests reach beyond the probe service. The product uses these;
// tests point them at loopback peers.
struct DiagnosticsOptions {
    // Reachability and latency are timed against the public resolvers'
    // anycast addresses: near everyone, up always, and literal addresses so
    // the connection test does not depend on DNS working.
    QString primaryHost = QStringLiteral("1.1.1.1");
    QString secondaryHost = QStringLiteral("8.8.8.8");
    // Cloudflare's resolver answers its trace page on its own name; the "loc"
    // line there is the country the request came from.
    QString traceUrl = QStringLiteral("https://one.one.one.one/cdn-cgi/trace");
    quint16 dotPort = 853;
    // The root NetworkManager's configuration is read under ("/" is the
    // machine's own): without our probe service, the captive-portal test asks
    // what the system's connectivity check asks.
    QString networkManagerRoot = QStringLiteral("/");
};

// The check NetworkManager makes to tell a captive portal from the open
// internet, as its configuration sets it up ([connectivity] uri, response,
// enabled, interval).
struct ConnectivityCheck {
    QString uri;
    // What the body starts with when nothing is in the way; empty: the
    // server answers 204 or an empty body.
    QByteArray response;

    // Reads the configuration in NetworkManager's own order:
    // usr/lib/NetworkManager/conf.d, run/NetworkManager/conf.d, then
    // etc/NetworkManager/NetworkManager.conf, then etc/NetworkManager/conf.d,
    // each folder in name order, a later value replacing an earlier one; a
    // conf.d file is shadowed by one of the same name in a later folder.
    // Nothing when no URI is set or the check is switched off.
    static std::optional<ConnectivityCheck> fromNetworkManager(const QString &root);
    // Whether an answer is the one the open internet gives.
    bool isOpenInternet(int status, const QByteArray &body) const;
};

// Runs the fourteen network tests one after another and reports progress as
// a lazy sequence of reports. Holds no state between runs.
class DiagnosticsService {
public:
    struct TestSpec {
        QString id;
        TestCategory category;
        int weight;
    };
    // In the fixed order of execution.
    static const std::vector<TestSpec> &tests();
    static TestCategory categoryOf(const QString &id);

    DiagnosticsService(std::shared_ptr<DnsService> dns, DistributionEndpoint endpoint,
                       std::shared_ptr<Probes> probes = nullptr, DiagnosticsOptions options = {});

    // Nothing runs until the sequence is listened to. A run over n tests
    // emits 2n + 2 reports. A listener that stops listening ends the run at
    // its next report: a test under way finishes, its outcome goes nowhere.
    QCoro::AsyncGenerator<DiagnosticsReport> run(DnsSettings settings, bool detailed = true,
                                                 std::optional<QSet<QString>> only = std::nullopt);

    // A copy of `network` with the country filled in where one can be learnt.
    QCoro::Task<NetworkInfo> enrich(NetworkInfo network);

    const DistributionEndpoint &endpoint() const { return m_endpoint; }

    // The rules, public so they can be checked without a network.
    static QStringList selectTests(bool detailed, const std::optional<QSet<QString>> &only);
    static int scoreOf(const QList<TestResult> &results);
    static TestOutcome latencyOutcome(QList<qint64> samples);
    static QString latencyBucket(qint64 ms);
    static TestOutcome websocketOutcome(const ProbeOutcome &probe);
    // A result's detail: the first line without quoted parts, at most 60
    // characters (57 and "…" when cut); nothing for an empty text.
    static std::optional<QString> shortError(const QString &text);
    static std::optional<QString> countryFromWhere(const QString &body);
    static std::optional<QString> countryFromTrace(const QString &body);

private:
    QCoro::Task<TestOutcome> runSingle(QString id, DnsSettings settings, QList<TestResult> results);
    QCoro::Task<TestOutcome> internet();
    TestOutcome address(QAbstractSocket::NetworkLayerProtocol family);
    QCoro::Task<TestOutcome> captivePortal();
    QCoro::Task<TestOutcome> systemConnectivityCheck();
    QCoro::Task<TestOutcome> latency();
    QCoro::Task<TestOutcome> resolverTest(QString id, DnsSettings settings);
    QCoro::Task<TestOutcome> hijack(DnsSettings settings, QList<TestResult> results);
    QCoro::Task<TestOutcome> https(DnsSettings settings);
    QCoro::Task<TestOutcome> tls(DnsSettings settings);
    QCoro::Task<TestOutcome> quic();
    QCoro::Task<TestOutcome> websocket();
    QCoro::Task<TestOutcome> udp();

    std::shared_ptr<DnsService> m_dns;
    DistributionEndpoint m_endpoint;
    std::shared_ptr<Probes> m_probes;
    DiagnosticsOptions m_options;
};

} // namespace halyard
