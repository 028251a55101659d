#include "platform/log_categories.h"

namespace halyard {

Q_LOGGING_CATEGORY(lcDns, "halyard.dns", QtCriticalMsg)
Q_LOGGING_CATEGORY(lcEngine, "halyard.engine", QtInfoMsg)
Q_LOGGING_CATEGORY(lcDiagnostics, "halyard.diagnostics", QtInfoMsg)
Q_LOGGING_CATEGORY(lcStorage, "halyard.storage", QtInfoMsg)
Q_LOGGING_CATEGORY(lcL10n, "halyard.l10n", QtInfoMsg)
Q_LOGGING_CATEGORY(lcUi, "halyard.ui", QtInfoMsg)
Q_LOGGING_CATEGORY(lcHost, "halyard.host", QtInfoMsg)

} // namespace halyard
