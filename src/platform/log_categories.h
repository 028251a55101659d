#pragma once

#include <QLoggingCategory>

// One logging category per layer, so a user or a test can turn one area up
// (QT_LOGGING_RULES="halyard.engine.debug=true") without the others. Log
// through qCWarning(lcEngine) and friends, never bare qWarning.
namespace halyard {

// The system DNS settings and their approval: critical only by default, as
// the system's own DNS log is.
Q_DECLARE_LOGGING_CATEGORY(lcDns)
// Protection on and off, the engine's counters and networks.
Q_DECLARE_LOGGING_CATEGORY(lcEngine)
// Network tests, probes and auto-fix runs.
Q_DECLARE_LOGGING_CATEGORY(lcDiagnostics)
// Settings, stored records, the activity log and installed tables.
Q_DECLARE_LOGGING_CATEGORY(lcStorage)
// Translation tables and the chosen language.
Q_DECLARE_LOGGING_CATEGORY(lcL10n)
// The QML layer: holders offered to QML, the desktop's appearance.
Q_DECLARE_LOGGING_CATEGORY(lcUi)
// The host program: tray item, panel, channels to the system.
Q_DECLARE_LOGGING_CATEGORY(lcHost)

} // namespace halyard
