#include "models/diagnostics_export.h"

namespace halyard {

QString diagnosticsReportText(const DiagnosticsReport &report, const std::optional<QString> &country,
                              const QString &profileName, const QString &resolverName, const QString &networkName)
{
    if (report.isEmpty())
        return QString();
    const QString dot = QStringLiteral(" · ");
    QString text;
    auto line = [&text](const QString &content) { text += content + QLatin1Char('\n'); };

    line(QStringLiteral("Halyard diagnostics"));
    line(QStringLiteral("started: ") + report.startedAt.toIsoText());
    line(QStringLiteral("network: ") + networkName + (country ? dot + *country : QString()));
    line(QStringLiteral("resolver: ") + resolverName);
    line(QStringLiteral("profile: ") + profileName);
    line(QStringLiteral("interference score: ") + QString::number(report.interferenceScore) +
         (report.latencyBucket ? dot + QStringLiteral("latency ") + *report.latencyBucket + QStringLiteral(" ms")
                               : QString()));
    line(QStringLiteral("passed: %1/%2").arg(report.passCount()).arg(report.results.size()));
    line(QStringLiteral("---"));
    for (const auto &result : report.results) {
        // Ids longer than the column are written whole, never cut.
        QString entry = result.id.leftJustified(24) + QLatin1Char(' ') + testStatusName(result.status);
        if (result.latencyMs)
            entry += QStringLiteral(" (%1 ms)").arg(*result.latencyMs);
        if (result.detail)
            entry += QStringLiteral(" — ") + *result.detail;
        line(entry);
    }
    return text;
}

} // namespace halyard
