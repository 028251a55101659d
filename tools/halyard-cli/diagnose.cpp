/*
 * Runs the network tests behind the diagnose command, prints what they found, and checks the
 * option values the command line hands over. The parse functions return a usable value or throw
 * UsageError, so diagnose copies a request's fields into the service's and the probes' options
 * without checking them again. The service then yields one report after another: each goes to
 * Progress, which writes to stderr, and the last one is turned into JSON or worded text for
 * stdout. The exit status comes from that same last report.
 */
#include "diagnose.h"

#include "usage_error.h"

#include "models/compat_profile.h"
#include "models/diagnostics.h"
#include "models/diagnostics_export.h"
#include "models/distribution_endpoint.h"
#include "models/engine_state.h"
#include "models/host_name.h"
#include "platform/asset_reader.h"
#include "platform/localizer.h"
#include "services/desktop/network_interfaces.h"
#include "services/diagnostics_service.h"
#include "services/probes.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <unistd.h>

namespace halyard::cli {

namespace {

using json = nlohmann::ordered_json;

std::string text(const QString &value)
{
    return value.toStdString();
}

json nullable(const std::optional<QString> &value)
{
    return value ? json(text(*value)) : json(nullptr);
}

std::string shown(const QString &value)
{
    return shownValue(value);
}

// The match is exact and case-sensitive, so "DoH" does not pass for "doh".
bool isTestId(const QString &id)
{
    for (const auto &test : DiagnosticsService::tests()) {
        if (test.id == id)
            return true;
    }
    return false;
}

std::string testIds()
{
    QStringList ids;
    for (const auto &test : DiagnosticsService::tests())
        ids << test.id;
    return text(ids.join(QLatin1Char(',')));
}

// The default resolver unless one was named; a custom resolver is what the
// app's custom mode is: a DoH URL and a DoT host (either alone leaves the
// other at the default resolver's).
DnsSettings settingsFor(const DiagnoseRequest &request)
{
    if (!request.dohUrl && !request.dotHost)
        return DnsSettings{};
    // The half that was not given becomes an empty string, and resolverName relies on that: with
    // --dot-host alone the URL is empty and the host is shown instead.
    return DnsSettings{}.copyWith({.mode = DnsMode::custom,
                                   .customDohUrl = request.dohUrl.value_or(QString()),
                                   .customDotHost = request.dotHost.value_or(QString())});
}

// A catalogue resolver goes by its name; a custom one has none, so it goes
// by the address it is reached at.
QString resolverName(const DnsSettings &settings)
{
    if (settings.mode != DnsMode::custom)
        return settings.provider().name;
    return settings.customDohUrl.isEmpty() ? settings.customDotHost : settings.customDohUrl;
}

// The app's English texts, from the table the app itself loads: a test's
// title, a detail that is a key, a level's label. Anything else (a host, an
// error text, "HTTP 503") is shown as it is.
class Texts {
public:
    Texts() : m_localizer(nullptr, std::make_shared<AssetReader>())
    {
        // Loads the fallback language rather than the system's, so the report reads the same
        // whatever locale the machine has.
        m_localizer.init(QLocale(QString::fromLatin1(Localizer::kFallbackLanguage)));
    }
    QString text(const QString &key) const { return m_localizer.text(key); }
    QString title(const TestResult &result) const { return m_localizer.text(result.titleKey()); }

private:
    Localizer m_localizer;
};

// The report in the app's export layout, in words rather than keys: a person
// reads this one.
QString reportText(const DiagnosticsReport &report, const Texts &texts, const std::optional<QString> &country,
                   const QString &profile, const QString &resolver, const QString &network)
{
    return diagnosticsReportText(report, country, profile, resolver, network,
                                 reportWording(report, [&texts](const QString &key) { return texts.text(key); }));
}

// Each test as it starts and as it ends, for a person watching: only on a
// terminal, and on stderr so that the report on stdout stays clean.
class Progress {
public:
    Progress(bool on, const Texts &texts) : m_on(on), m_texts(texts) {}

    // Compares each result with the status at the same index in the previous report and prints the
    // changes alone, so a repeated report writes no lines. A test going from pending to running
    // and then to a result gets one line, written twice.
    void show(const DiagnosticsReport &report)
    {
        if (!m_on)
            return;
        for (qsizetype i = 0; i < report.results.size(); ++i) {
            const TestResult &result = report.results[i];
            // A position not seen before counts as pending; on the first report m_seen is empty,
            // so tests still waiting print nothing.
            const TestStatus before = i < m_seen.size() ? m_seen[i] : TestStatus::pending;
            if (result.status == before)
                continue;
            const std::string id = text(m_texts.title(result));
            if (result.status == TestStatus::running) {
                // No newline here: the cursor stays on the line, and the next message returns to
                // its start and clears it. The finished form below ends the line and so keeps it.
                std::fprintf(stderr, "\r\033[K%-24s running", id.c_str());
            } else {
                const std::string latency =
                    result.latencyMs ? " (" + std::to_string(*result.latencyMs) + " ms)" : std::string();
                std::fprintf(stderr, "\r\033[K%-24s %s%s\n", id.c_str(), text(testStatusName(result.status)).c_str(),
                             latency.c_str());
            }
        }
        std::fflush(stderr);
        m_seen.clear();
        for (const auto &result : report.results)
            m_seen << result.status;
    }

private:
    bool m_on;
    // A reference, so the Texts object must outlive this one; diagnose declares it first.
    const Texts &m_texts;
    QList<TestStatus> m_seen;
};

// ordered_json keeps keys in the order they are assigned, so the order of the lines below is the
// order in the output.
json reportJson(const DiagnosticsReport &report, const std::optional<QString> &country, const QString &profile,
                const QString &resolver, const QString &network)
{
    json results = json::array();
    for (const auto &result : report.results)
        results.push_back(result.toJson());
    json out = json::object();
    out["started_at"] = text(report.startedAt.toIsoText());
    out["finished_at"] = report.finishedAt ? json(text(report.finishedAt->toIsoText())) : json(nullptr);
    out["network"] = text(network);
    out["country"] = nullable(country);
    out["resolver"] = text(resolver);
    out["profile"] = text(profile);
    // The same check that decides the exit status; it tells a reader of the JSON whether the score
    // beside it means anything.
    out["measured"] = reportMeasuredAnything(report);
    out["interference_score"] = report.interferenceScore;
    out["level"] = text(interferenceLevelName(report.level()));
    out["latency_bucket"] = nullable(report.latencyBucket);
    out["pass_count"] = report.passCount();
    out["fail_count"] = report.failCount();
    out["results"] = std::move(results);
    return out;
}

} // namespace

std::string shownValue(const QString &value)
{
    QString out = value.left(60);
    for (QChar &c : out) {
        if (!c.isPrint())
            c = QLatin1Char('?');
    }
    return out.toStdString();
}

QString parseHost(const QString &option, const QString &value)
{
    if (!isHostName(value))
        throw UsageError{text(option) + " takes a host name or address, got " + shown(value) +
                         " (labels of 1 to 63 letters, digits, \"-\" or \"_\", 253 characters in all)"};
    return value;
}

Peer parsePeer(const QString &option, const QString &value)
{
    const std::string usage = text(option) + " takes HOST:PORT, got " + shown(value);
    // The last colon separates the port, which leaves those inside a bracketed address alone:
    // "[::1]:443" splits at index 5 into "[::1]" and "443". The check below refuses a missing
    // colon (-1) and an empty host (0).
    const qsizetype colon = value.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        throw UsageError{usage};
    QString host = value.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) {
        host = host.mid(1, host.size() - 2);
        // Brackets are for IPv6 literals, so "[example.com]:443" is refused.
        if (QHostAddress(host).protocol() != QAbstractSocket::IPv6Protocol)
            throw UsageError{usage};
    } else if (host.contains(QLatin1Char(':'))) {
        // "::1:443" ends up here: without brackets nobody can tell whether 443 is the port or the
        // address's last group.
        throw UsageError{usage + " (an IPv6 address goes in brackets)"};
    }
    if (!isHostName(host))
        throw UsageError{usage};
    bool ok = false;
    // An empty or signed port fails the conversion. The range is checked while the number is still
    // wide, since narrowing 65979 to 16 bits would quietly give 443.
    const uint port = value.mid(colon + 1).toUInt(&ok);
    if (!ok || port == 0 || port > 65535)
        throw UsageError{usage};
    return Peer{host, quint16(port)};
}

// Blank parts are skipped and repeats merge, so "doh, ,doh" gives one id, while "," alone is an
// error. The set keeps no order of its own.
QSet<QString> parseTestIds(const QString &value)
{
    QSet<QString> ids;
    for (const QString &part : value.split(QLatin1Char(','))) {
        const QString id = part.trimmed();
        if (id.isEmpty())
            continue;
        if (!isTestId(id))
            throw UsageError{"no test is called " + shown(id) + " (tests: " + testIds() + ")"};
        ids.insert(id);
    }
    if (ids.isEmpty())
        throw UsageError{"--only needs at least one test id"};
    return ids;
}

QString parseEndpoint(const QString &value)
{
    // Group 2 holds the port's digits without the colon. A path, even a lone trailing slash, does
    // not match.
    static const QRegularExpression origin(QStringLiteral("^https://[A-Za-z0-9.-]+(:([0-9]{1,5}))?$"));
    const auto match = origin.match(value);
    // 443 stands in when no port was written, so the range check below passes; five digits can
    // still say 99999, which it refuses.
    const uint port = match.hasMatch() && match.hasCaptured(2) ? match.captured(2).toUInt() : 443;
    if (!match.hasMatch() || port == 0 || port > 65535) {
        throw UsageError{"--endpoint takes an https:// origin without a path, got " + shown(value)};
    }
    return value;
}

QString parseDohUrl(const QString &option, const QString &value)
{
    // Strict mode rejects a malformed URL instead of repairing it. A path and a port are allowed
    // here, and the text is returned as typed.
    const QUrl url(value, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() || !isHostName(url.host())) {
        throw UsageError{text(option) + " takes an https:// URL, got " + shown(value)};
    }
    return value;
}

// Both parameters are taken by value, so the coroutine's own frame keeps them alive while it is
// suspended.
QCoro::Task<int> diagnose(DiagnoseRequest request, std::shared_ptr<DnsService> dns)
{
    ProbeOptions probes;
    probes.extraCaCertificates = request.trusted;
    DiagnosticsOptions options;
    if (request.reach) {
        // Both hosts are replaced; setting the primary alone would leave a built-in address as the
        // secondary.
        options.primaryHost = options.secondaryHost = request.reach->host;
        probes.tcpPort = request.reach->port;
    }
    if (request.stun) {
        probes.stunHost = request.stun->host;
        probes.stunPort = request.stun->port;
    }
    if (request.quic) {
        probes.quicHost = request.quic->host;
        probes.quicPort = request.quic->port;
    }
    if (request.dotPort)
        options.dotPort = *request.dotPort;
    DistributionEndpoint endpoint = DistributionEndpoint::configured();
    if (request.endpoint)
        endpoint.baseUrl = *request.endpoint;

    DiagnosticsService service(std::move(dns), endpoint, std::make_shared<Probes>(probes), options);
    const DnsSettings settings = settingsFor(request);

    const Texts texts;
    // Looks at stderr, not stdout, so progress still shows when the report is sent to a file.
    Progress progress(isatty(STDERR_FILENO), texts);
    DiagnosticsReport last = DiagnosticsReport::empty();
    auto reports = service.run(settings, request.detailed, request.only);
    // Written out because both begin() and ++ have to be awaited, which a range-for would not do.
    // Each report replaces the one before, so the final one is left when the stream ends.
    for (auto it = co_await reports.begin(); it != reports.end(); co_await ++it) {
        last = *it;
        progress.show(last);
    }
    // Nothing has been written to stdout yet, so a run cut short leaves no half report there.
    if (!last.finishedAt) {
        std::fputs("halyard-cli: the diagnostics run ended before its last test\n", stderr);
        co_return 1;
    }

    // The network as the app describes it: the kernel's word on the link, and
    // a country only when asked for, since learning it means asking a server.
    NetworkInfo network = describeNetwork(listNetworkInterfaces(), QStringLiteral("/sys"));
    if (request.enrich)
        network = co_await service.enrich(network);
    const QString profile = CompatibilityProfile::builtInDefault().name;
    const QString resolver = resolverName(settings);
    const QString transport = transportTypeName(network.transport);

    if (request.json) {
        const json out = reportJson(last, network.country, profile, resolver, transport);
        std::fputs((out.dump() + "\n").c_str(), stdout);
    } else {
        std::fputs(text(reportText(last, texts, network.country, profile, resolver, transport)).c_str(), stdout);
    }
    // The report is printed in either case; the status alone sets a run that measured nothing
    // apart.
    co_return reportMeasuredAnything(last) ? 0 : kNothingMeasured;
}

} // namespace halyard::cli
