#pragma once

#include "models/diagnostics.h"

#include <QString>

#include <optional>

namespace halyard {

// A report as plain text, the form people paste into a support request: a
// header with the run's context, "---", then one line per result in report
// order. Every line ends with a line feed; a report without results gives
// empty text. The app's clipboard export and halyard-cli print the same bytes.
QString diagnosticsReportText(const DiagnosticsReport &report, const std::optional<QString> &country,
                              const QString &profileName, const QString &resolverName, const QString &networkName);

} // namespace halyard
