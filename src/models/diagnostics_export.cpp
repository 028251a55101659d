/*
 * Writes a diagnostics report as plain text, either with raw ids and keys or in the words of a
 * translation table. reportWording() packs the lookups into functions and notes whether the run
 * measured anything; diagnosticsReportText() then uses them wherever it would otherwise print an
 * id, key or bare score. Wording belongs to the report it was made from, because that note is
 * taken once, when it is built.
 */
#include "models/diagnostics_export.h"

namespace halyard {

bool reportMeasuredAnything(const DiagnosticsReport &report)
{
    // Only an outright failure of this one test counts. A report in which it is absent, skipped or
    // still pending is taken as measured.
    for (const auto &result : report.results) {
        if (result.id == QStringLiteral("internet_reachability") && result.status == TestStatus::fail)
            return false;
    }
    return true;
}

ReportWording reportWording(const DiagnosticsReport &report, std::function<QString(const QString &key)> text)
{
    // Each function holds its own copy of the lookup, so the wording can outlive this call, but
    // whatever the lookup itself refers to must live as long.
    return ReportWording{
        [text](const TestResult &result) { return text(result.titleKey()); },
        // A detail that is no key is a system's own message: kept as it is.
        [text](const QString &detail) { return detail.startsWith(QStringLiteral("detail")) ? text(detail) : detail; },
        [text](InterferenceLevel level) { return text(interferenceLabelKey(level)); }, reportMeasuredAnything(report)};
}

QString diagnosticsReportText(const DiagnosticsReport &report, const std::optional<QString> &country,
                              const QString &profileName, const QString &resolverName, const QString &networkName,
                              const std::optional<ReportWording> &wording)
{
    if (report.isEmpty())
        return QString();
    const QString dot = QStringLiteral(" · ");
    QString text;
    auto line = [&text](const QString &content) { text += content + QLatin1Char('\n'); };

    line(QStringLiteral("Halyard diagnostics"));
    line(QStringLiteral("started: ") + report.startedAt.toIsoText());
    // Network "Home" with country "DE" gives "network: Home · DE"; without a country the separator
    // goes too.
    line(QStringLiteral("network: ") + networkName + (country ? dot + *country : QString()));
    line(QStringLiteral("resolver: ") + resolverName);
    line(QStringLiteral("profile: ") + profileName);
    // Carries its own separator, so it can be added to either score line as it is; the line for an
    // unmeasured run leaves it out.
    const QString latency = report.latencyBucket
                                ? dot + QStringLiteral("latency ") + *report.latencyBucket + QStringLiteral(" ms")
                                : QString();
    if (!wording)
        line(QStringLiteral("interference score: ") + QString::number(report.interferenceScore) + latency);
    else if (wording->measured)
        line(QStringLiteral("interference score: %1 (%2)")
                 .arg(report.interferenceScore)
                 .arg(wording->level(report.level())) +
             latency);
    else
        line(QStringLiteral("nothing could be measured: there is no route to the internet, so no score"));
    // The total includes skipped and unfinished tests: three passes, a warning and a skipped test
    // give 3/5.
    line(QStringLiteral("passed: %1/%2").arg(report.passCount()).arg(report.results.size()));
    line(QStringLiteral("---"));
    for (const auto &result : report.results) {
        // Ids longer than the column are written whole, never cut.
        const QString name = wording ? wording->title(result) : result.id;
        // "dns_resolution" has 14 characters and gets 10 spaces of padding plus the separating
        // one, so its status starts in column 26. The status name is not translated, even with
        // wording.
        QString entry = name.leftJustified(24) + QLatin1Char(' ') + testStatusName(result.status);
        if (result.latencyMs)
            entry += QStringLiteral(" (%1 ms)").arg(*result.latencyMs);
        if (result.detail)
            entry += QStringLiteral(" — ") + (wording ? wording->detail(*result.detail) : *result.detail);
        line(entry);
    }
    return text;
}

} // namespace halyard
