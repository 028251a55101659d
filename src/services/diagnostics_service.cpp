#include "services/diagnostics_service.h"

#include "platform/short_text.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace halyard {

namespace {

const QString kInternet = QStringLiteral("internet_reachability");
const QString kLatency = QStringLiteral("latency");
const QString kSystemDns = QStringLiteral("dns_resolution");

TestOutcome outcome(TestStatus status, std::optional<QString> detail = std::nullopt,
                    std::optional<qint64> latencyMs = std::nullopt)
{
    return TestOutcome{status, std::move(detail), latencyMs};
}

// Without a deployed probe service (and nothing else to ask in its place)
// a test has nothing to talk to; silence from a host that does not exist is
// not interference.
TestOutcome probeServiceMissing()
{
    return outcome(TestStatus::skipped, QStringLiteral("detailProbeUnavailable"));
}

// A result measured against a host other than our own service says which:
// the host as a literal, so the detail stays free of translated text.
QString onHost(const QString &host, const std::optional<QString> &text)
{
    return text ? host + QStringLiteral(" · ") + *text : host;
}

// Without our own service, HTTPS and TLS are measured against the chosen
// resolver's DoH host: a host this app talks to anyway. Invalid without one.
QUrl resolverOrigin(const DnsSettings &settings)
{
    const QUrl doh(settings.effectiveDohUrl());
    if (doh.scheme() != QStringLiteral("https") || doh.host().isEmpty())
        return QUrl();
    QUrl origin;
    origin.setScheme(doh.scheme());
    origin.setHost(doh.host());
    origin.setPort(doh.port());
    origin.setPath(QStringLiteral("/"));
    return origin;
}

// The keys of a file's [connectivity] section, laid over `values`.
void readConnectivitySection(const QString &path, QHash<QString, QString> &values)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    bool inSection = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inSection = line == QStringLiteral("[connectivity]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (inSection && equals > 0)
            values.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
}

QStringList confNames(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("*.conf")}, QDir::Files | QDir::Readable, QDir::Name);
}

} // namespace

std::optional<ConnectivityCheck> ConnectivityCheck::fromNetworkManager(const QString &root)
{
    const QString base = QDir(root).absolutePath();
    const QString system = base + QStringLiteral("/usr/lib/NetworkManager/conf.d/");
    const QString runtime = base + QStringLiteral("/run/NetworkManager/conf.d/");
    const QString etc = base + QStringLiteral("/etc/NetworkManager/");
    const QStringList etcNames = confNames(etc + QStringLiteral("conf.d"));
    const QStringList runtimeNames = confNames(runtime);

    QStringList files;
    for (const QString &name : confNames(system)) {
        if (!runtimeNames.contains(name) && !etcNames.contains(name))
            files << system + name;
    }
    for (const QString &name : runtimeNames) {
        if (!etcNames.contains(name))
            files << runtime + name;
    }
    files << etc + QStringLiteral("NetworkManager.conf");
    for (const QString &name : etcNames)
        files << etc + QStringLiteral("conf.d/") + name;

    QHash<QString, QString> values;
    for (const QString &file : files)
        readConnectivitySection(file, values);

    static const QStringList no{QStringLiteral("false"), QStringLiteral("no"), QStringLiteral("0"),
                                QStringLiteral("off")};
    if (no.contains(values.value(QStringLiteral("enabled")).toLower()))
        return std::nullopt;
    bool isNumber = false;
    if (values.value(QStringLiteral("interval")).toInt(&isNumber) == 0 && isNumber)
        return std::nullopt; // NetworkManager's other way of switching it off
    const QString uri = values.value(QStringLiteral("uri"));
    const QUrl url(uri);
    if (url.host().isEmpty() || (url.scheme() != QStringLiteral("http") && url.scheme() != QStringLiteral("https")))
        return std::nullopt;
    // Without a response= line NetworkManager expects its own words.
    const auto response = values.constFind(QStringLiteral("response"));
    return ConnectivityCheck{uri, response == values.constEnd() ? QByteArrayLiteral("NetworkManager is online")
                                                                : response->toUtf8()};
}

bool ConnectivityCheck::isOpenInternet(int status, const QByteArray &body) const
{
    if (response.isEmpty())
        return status == 204 || (status == 200 && body.isEmpty());
    return status >= 200 && status < 300 && body.startsWith(response);
}

const std::vector<DiagnosticsService::TestSpec> &DiagnosticsService::tests()
{
    static const std::vector<TestSpec> table = {
        {kInternet, TestCategory::connectivity, 0},
        {QStringLiteral("ipv4"), TestCategory::connectivity, 0},
        {QStringLiteral("ipv6"), TestCategory::connectivity, 0},
        {QStringLiteral("captive_portal"), TestCategory::connectivity, 0},
        {kLatency, TestCategory::connectivity, 0},
        {kSystemDns, TestCategory::dns, 12},
        {QStringLiteral("doh"), TestCategory::dns, 8},
        {QStringLiteral("dot"), TestCategory::dns, 4},
        {QStringLiteral("dns_hijack"), TestCategory::dns, 20},
        {QStringLiteral("https_reachability"), TestCategory::transport, 12},
        {QStringLiteral("tls_handshake"), TestCategory::transport, 10},
        {QStringLiteral("quic"), TestCategory::transport, 6},
        {QStringLiteral("websocket"), TestCategory::transport, 10},
        {QStringLiteral("udp"), TestCategory::transport, 8},
    };
    return table;
}

TestCategory DiagnosticsService::categoryOf(const QString &id)
{
    for (const auto &test : tests())
        if (test.id == id)
            return test.category;
    return TestCategory::connectivity;
}

DiagnosticsService::DiagnosticsService(std::shared_ptr<DnsService> dns, DistributionEndpoint endpoint,
                                       std::shared_ptr<Probes> probes, DiagnosticsOptions options)
    : m_dns(std::move(dns)), m_endpoint(std::move(endpoint)),
      m_probes(probes ? std::move(probes) : std::make_shared<Probes>()), m_options(std::move(options))
{}

QStringList DiagnosticsService::selectTests(bool detailed, const std::optional<QSet<QString>> &only)
{
    QStringList ids;
    for (const auto &test : tests()) {
        if (only ? only->contains(test.id) : (detailed || test.id != QStringLiteral("dot")))
            ids << test.id;
    }
    return ids;
}

int DiagnosticsService::scoreOf(const QList<TestResult> &results)
{
    for (const auto &result : results)
        if (result.id == kInternet && result.status == TestStatus::fail)
            return 0; // nothing else means anything without a route out

    long total = 0;
    long penalty = 0;
    for (const auto &result : results) {
        int weight = 0;
        for (const auto &test : tests())
            if (test.id == result.id)
                weight = test.weight;
        if (weight <= 0 || result.status == TestStatus::skipped || result.status == TestStatus::pending)
            continue;
        total += weight;
        if (result.status == TestStatus::fail)
            penalty += weight;
        else if (result.status == TestStatus::warn)
            penalty += std::lround(weight / 2.0);
    }
    if (total == 0)
        return 0;
    return std::clamp(int(std::lround(double(penalty) / double(total) * 100.0)), 0, 100);
}

QString DiagnosticsService::latencyBucket(qint64 ms)
{
    if (ms < 20)
        return QStringLiteral("0-20");
    if (ms < 40)
        return QStringLiteral("20-40");
    if (ms < 80)
        return QStringLiteral("40-80");
    if (ms < 150)
        return QStringLiteral("80-150");
    if (ms < 300)
        return QStringLiteral("150-300");
    return QStringLiteral("300+");
}

TestOutcome DiagnosticsService::latencyOutcome(QList<qint64> samples)
{
    if (samples.isEmpty())
        return outcome(TestStatus::fail);
    std::sort(samples.begin(), samples.end());
    const qint64 median = samples[samples.size() / 2]; // of two, the larger
    return outcome(median > 300 ? TestStatus::warn : TestStatus::pass, latencyBucket(median), median);
}

TestOutcome DiagnosticsService::websocketOutcome(const ProbeOutcome &probe)
{
    if (probe.ok)
        return outcome(TestStatus::pass, std::nullopt, probe.latencyMs);
    static const QRegularExpression httpError(QStringLiteral(R"(\b(4\d\d|5\d\d)\b)"));
    const QString text = probe.error.value_or(QString());
    // The service is there but does not speak WebSocket (an old deployment,
    // a proxy in front of it): that says nothing about the network.
    if (httpError.match(text).hasMatch() || text.contains(QStringLiteral("not upgraded")))
        return outcome(TestStatus::skipped, QStringLiteral("detailProbeUnavailable"));
    return outcome(TestStatus::fail, shortError(text));
}

std::optional<QString> DiagnosticsService::shortError(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    static const QRegularExpression quoted(QStringLiteral("'[^']*'"));
    const QString firstLine = text.section(QLatin1Char('\n'), 0, 0).trimmed();
    QString shortened = QString(firstLine).remove(quoted).trimmed();
    if (shortened.isEmpty())
        shortened = firstLine;
    return elided(shortened, 60, 57, u"…");
}

std::optional<QString> DiagnosticsService::countryFromWhere(const QString &body)
{
    const auto json = nlohmann::json::parse(body.toLatin1().toStdString(), nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    const auto country = json.find("country");
    // A member that is not text is as good as none.
    if (country == json.end() || !country->is_string())
        return std::nullopt;
    return QString::fromStdString(country->get<std::string>());
}

std::optional<QString> DiagnosticsService::countryFromTrace(const QString &body)
{
    const auto lines = body.split(QLatin1Char('\n'));
    for (const auto &line : lines) {
        if (line.startsWith(QStringLiteral("loc=")))
            return line.mid(4).trimmed();
    }
    return std::nullopt;
}

QCoro::AsyncGenerator<DiagnosticsReport> DiagnosticsService::run(DnsSettings settings, bool detailed,
                                                                 std::optional<QSet<QString>> only)
{
    const QStringList ids = selectTests(detailed, only);
    QList<TestResult> results;
    for (const auto &id : ids)
        results << TestResult{id, categoryOf(id), TestStatus::pending, std::nullopt, std::nullopt, std::nullopt};

    DiagnosticsReport report = DiagnosticsReport::empty();
    report.startedAt = LocalTime::now();
    report.results = results;
    co_yield report;

    // Every report gets its own list: `results` detaches on the next change.
    for (int i = 0; i < ids.size(); ++i) {
        results[i].status = TestStatus::running;
        report = report.copyWith(results);
        co_yield report;

        const TestOutcome done = co_await runSingle(ids[i], settings, results);
        results[i] =
            TestResult{ids[i], results[i].category, done.status, done.detail, done.latencyMs, LocalTime::now()};
        std::optional<QString> bucket;
        if (ids[i] == kLatency && done.detail)
            bucket = done.detail;
        report = report.copyWith(results, std::nullopt, scoreOf(results), bucket);
        co_yield report;
    }

    report = report.copyWith(results, LocalTime::now(), scoreOf(results));
    co_yield report;
}

QCoro::Task<TestOutcome> DiagnosticsService::runSingle(QString id, DnsSettings settings, QList<TestResult> results)
{
    if (id == kInternet)
        co_return co_await internet();
    if (id == QStringLiteral("ipv4"))
        co_return address(QAbstractSocket::IPv4Protocol);
    if (id == QStringLiteral("ipv6"))
        co_return address(QAbstractSocket::IPv6Protocol);
    if (id == QStringLiteral("captive_portal"))
        co_return co_await captivePortal();
    if (id == kLatency)
        co_return co_await latency();
    if (id == kSystemDns || id == QStringLiteral("doh") || id == QStringLiteral("dot"))
        co_return co_await resolverTest(id, settings);
    if (id == QStringLiteral("dns_hijack"))
        co_return co_await hijack(settings, results);
    if (id == QStringLiteral("https_reachability"))
        co_return co_await https(settings);
    if (id == QStringLiteral("tls_handshake"))
        co_return co_await tls(settings);
    if (id == QStringLiteral("quic"))
        co_return co_await quic();
    if (id == QStringLiteral("websocket"))
        co_return co_await websocket();
    if (id == QStringLiteral("udp"))
        co_return co_await udp();
    co_return outcome(TestStatus::skipped);
}

QCoro::Task<TestOutcome> DiagnosticsService::internet()
{
    auto ms = co_await m_probes->tcpConnectMs(m_options.primaryHost);
    if (!ms)
        ms = co_await m_probes->tcpConnectMs(m_options.secondaryHost);
    if (!ms)
        co_return outcome(TestStatus::fail, QStringLiteral("detailNoRoute"));
    co_return outcome(TestStatus::pass, QStringLiteral("%1 ms").arg(*ms), *ms);
}

TestOutcome DiagnosticsService::address(QAbstractSocket::NetworkLayerProtocol family)
{
    if (Probes::hasAddress(family))
        return outcome(TestStatus::pass);
    return outcome(family == QAbstractSocket::IPv6Protocol ? TestStatus::warn : TestStatus::fail,
                   QStringLiteral("detailNoAddress"));
}

QCoro::Task<TestOutcome> DiagnosticsService::captivePortal()
{
    if (!m_endpoint.isConfigured())
        co_return co_await systemConnectivityCheck();
    const HttpOutcome probe = co_await m_probes->httpsGet(m_endpoint.generate204(), false);
    if (!probe.status)
        co_return outcome(TestStatus::warn, probe.error);
    if (*probe.status == 204)
        co_return outcome(TestStatus::pass);
    co_return outcome(TestStatus::fail, QStringLiteral("detailCaptivePortal"));
}

QCoro::Task<TestOutcome> DiagnosticsService::systemConnectivityCheck()
{
    const auto check = ConnectivityCheck::fromNetworkManager(m_options.networkManagerRoot);
    if (!check)
        co_return outcome(TestStatus::skipped, QStringLiteral("detailNoConnectivityCheck"));
    const QString host = QUrl(check->uri).host();
    const HttpOutcome probe = co_await m_probes->httpGetBody(check->uri);
    if (!probe.status)
        co_return outcome(TestStatus::warn, onHost(host, probe.error));
    if (check->isOpenInternet(*probe.status, probe.body))
        co_return outcome(TestStatus::pass, host);
    co_return outcome(TestStatus::fail, QStringLiteral("detailCaptivePortal"));
}

QCoro::Task<TestOutcome> DiagnosticsService::latency()
{
    QList<qint64> samples;
    for (int i = 0; i < 3; ++i) {
        if (const auto ms = co_await m_probes->tcpConnectMs(m_options.primaryHost))
            samples << *ms;
    }
    co_return latencyOutcome(samples);
}

QCoro::Task<TestOutcome> DiagnosticsService::resolverTest(QString id, DnsSettings settings)
{
    DnsAnswer answer;
    if (id == kSystemDns)
        answer = co_await m_dns->resolveSystem(DnsService::testName);
    else if (id == QStringLiteral("doh"))
        answer = co_await m_dns->resolveDoh(DnsService::testName, settings.effectiveDohUrl());
    else
        answer = co_await m_dns->resolveDot(settings.effectiveDotHost(), m_options.dotPort);
    const TestStatus failed = id == QStringLiteral("dot") ? TestStatus::warn : TestStatus::fail;
    co_return outcome(answer.ok() ? TestStatus::pass : failed, answer.error,
                      answer.ok() ? std::optional<qint64>(answer.latencyMs) : std::nullopt);
}

QCoro::Task<TestOutcome> DiagnosticsService::hijack(DnsSettings settings, QList<TestResult> results)
{
    if (!settings.hijackDetection)
        co_return outcome(TestStatus::skipped);
    for (const auto &result : results)
        if (result.id == kSystemDns && result.status == TestStatus::fail)
            co_return outcome(TestStatus::skipped, QStringLiteral("detailDnsUnavailable"));
    const HijackReport report = co_await m_dns->detectHijack(settings);
    switch (report.verdict) {
    case HijackVerdict::clean: co_return outcome(TestStatus::pass);
    case HijackVerdict::suspicious: co_return outcome(TestStatus::warn, report.detail);
    case HijackVerdict::hijacked: co_return outcome(TestStatus::fail, report.detail);
    case HijackVerdict::unknown: break;
    }
    co_return outcome(TestStatus::skipped, report.detail);
}

QCoro::Task<TestOutcome> DiagnosticsService::https(DnsSettings settings)
{
    if (m_endpoint.isConfigured()) {
        const HttpOutcome probe = co_await m_probes->httpsGet(m_endpoint.reachability(), true);
        if (!probe.status)
            co_return outcome(TestStatus::fail, probe.error);
        co_return outcome(*probe.status >= 400 ? TestStatus::warn : TestStatus::pass,
                          QStringLiteral("HTTP %1").arg(*probe.status), probe.latencyMs);
    }
    const QUrl origin = resolverOrigin(settings);
    if (origin.isEmpty())
        co_return probeServiceMissing();
    const HttpOutcome probe = co_await m_probes->httpsGet(origin.toString(), true, true);
    if (!probe.status)
        co_return outcome(TestStatus::fail, onHost(origin.host(), probe.error));
    // A resolver's host is no web site, so a 404 there still shows the HTTPS
    // path open; a 5xx is what a proxy in the way answers with.
    co_return outcome(*probe.status >= 500 ? TestStatus::warn : TestStatus::pass,
                      onHost(origin.host(), QStringLiteral("HTTP %1").arg(*probe.status)), probe.latencyMs);
}

QCoro::Task<TestOutcome> DiagnosticsService::tls(DnsSettings settings)
{
    QString host = m_endpoint.probeHostname();
    quint16 port = m_endpoint.tlsPort();
    std::optional<QString> passed;
    if (!m_endpoint.isConfigured()) {
        const QUrl origin = resolverOrigin(settings);
        if (origin.isEmpty())
            co_return probeServiceMissing();
        host = origin.host();
        port = quint16(origin.port(443));
        passed = host;
    }
    const TlsOutcome probe = co_await m_probes->tlsHandshake(host, port);
    if (!probe.error)
        co_return outcome(TestStatus::pass, passed, probe.latencyMs);
    co_return outcome(TestStatus::fail, passed ? onHost(host, probe.error) : probe.error);
}

QCoro::Task<TestOutcome> DiagnosticsService::quic()
{
    const ProbeOutcome probe = co_await m_probes->quicVersionProbe();
    if (probe.ok)
        co_return outcome(TestStatus::pass, std::nullopt, probe.latencyMs);
    co_return outcome(TestStatus::warn, probe.error);
}

QCoro::Task<TestOutcome> DiagnosticsService::websocket()
{
    if (!m_endpoint.isConfigured())
        co_return probeServiceMissing();
    co_return websocketOutcome(co_await m_probes->websocket(m_endpoint.websocketUrl()));
}

QCoro::Task<TestOutcome> DiagnosticsService::udp()
{
    const ProbeOutcome probe = co_await m_probes->stunBinding();
    if (probe.ok)
        co_return outcome(TestStatus::pass, std::nullopt, probe.latencyMs);
    co_return outcome(TestStatus::fail, probe.error);
}

QCoro::Task<NetworkInfo> DiagnosticsService::enrich(NetworkInfo network)
{
    std::optional<QString> country;
    if (m_endpoint.isConfigured()) {
        if (const auto body = co_await m_probes->httpsBody(m_endpoint.where()))
            country = countryFromWhere(*body);
    }
    if (!country) {
        if (const auto body = co_await m_probes->httpsBody(m_options.traceUrl))
            country = countryFromTrace(*body);
    }
    co_return network.copyWith(country);
}

} // namespace halyard
