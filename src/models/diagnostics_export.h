#pragma once

#include "models/diagnostics.h"

#include <QString>

#include <functional>
#include <optional>

namespace halyard {

// A report as plain text, the form people paste into a support request: a
// header with the run's context, "---", then one line per result in report
// order. Every line ends with a line feed; a report without results gives
// empty text.
//
// Without wording it keeps ids and keys, as the app's clipboard copy has it.
// With wording (halyard-cli's text output, which a person reads) titles,
// details and the level are in words, and a run that could measure nothing
// says so in place of a score.
struct ReportWording {
    std::function<QString(const TestResult &)> title;
    std::function<QString(const QString &)> detail;
    std::function<QString(InterferenceLevel)> level;
    bool measured = true;
};

// Whether the run could measure anything: without a route out, every other
// result is noise and the score of 0 means nothing.
bool reportMeasuredAnything(const DiagnosticsReport &report);

// The wording of a report in one language, from its translation table
// (`text` looks a key up): titles, "detail..." keys and the level in words.
ReportWording reportWording(const DiagnosticsReport &report, std::function<QString(const QString &key)> text);

QString diagnosticsReportText(const DiagnosticsReport &report, const std::optional<QString> &country,
                              const QString &profileName, const QString &resolverName, const QString &networkName,
                              const std::optional<ReportWording> &wording = std::nullopt);

} // namespace halyard
