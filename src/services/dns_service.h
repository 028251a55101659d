#pragma once

#include "models/dns_answer.h"
#include "models/dns_config.h"
#include "services/system_resolver.h"
#include "services/trust_anchors.h"

#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace halyard {

class DohClient;

struct DnsServiceOptions {
    // Every resolver wait is bounded by this (6 s in the product; tests shorten
    // it to see the time-out behaviour without sitting it out).
    std::chrono::milliseconds timeLimit{std::chrono::seconds{6}};
    // Trust anchors on top of the system store (test CAs, the CLI's --ca-file).
    TrustAnchors extraCaCertificates;
    // Null means the real system resolver.
    std::shared_ptr<SystemResolver> systemResolver;
};

class DnsService {
public:
    // Why these names: the hijack check compares the system resolver's answer
    // with the encrypted resolver's and cries "suspicious" when they share no
    // address, so the names must get the same answer from every resolver,
    // everywhere. Names served by geo-aware CDNs (big web sites) do not: two
    // honest resolvers in different places hand out different edge addresses.
    // The public resolvers' own names are anycast: one fixed set of addresses
    // (1.1.1.1/1.0.0.1, 8.8.8.8/8.8.4.4, 9.9.9.9/149.112.112.112) announced
    // worldwide, answered identically by any resolver, stable for years, and
    // with IPv4 records, which is all our A-only encrypted query can match.
    static const QString testName;
    static const QStringList benchmarkNames;

    explicit DnsService(DnsServiceOptions options = {});
    ~DnsService();
    DnsService(const DnsService &) = delete;
    DnsService &operator=(const DnsService &) = delete;

    // None of these throws: every failure is an answer with an error text.
    QCoro::Task<DnsAnswer> resolve(DnsSettings settings);
    QCoro::Task<DnsAnswer> resolveSystem(QString name);
    QCoro::Task<DnsAnswer> resolveDoh(QString name, QString url);
    // Always asks for testName, as the resolver test and the diagnostics do.
    QCoro::Task<DnsAnswer> resolveDot(QString host, quint16 port = 853);
    // The same DoT exchange for any name (the command-line front end).
    QCoro::Task<DnsAnswer> resolveDotName(QString name, QString host, quint16 port = 853);
    QCoro::Task<HijackReport> detectHijack(DnsSettings settings);

    // The catalogue by default; callers (tests, the CLI) may pass their own
    // list. `progress` is told after every attempt (done, total).
    using Progress = std::function<void(int done, int total)>;
    QCoro::Task<std::vector<ResolverBenchmark>>
    benchmarkResolvers(std::vector<DnsProvider> resolvers = DnsProvider::catalogue(), Progress progress = {});

private:
    DnsServiceOptions m_options;
    std::shared_ptr<SystemResolver> m_system;
    std::unique_ptr<DohClient> m_doh;
};

} // namespace halyard
