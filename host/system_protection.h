#pragma once

#include "dns_settings_manager.h"

#include <QCoroTask>
#include <QString>

#include <memory>

namespace halyard {
class EngineLink;
}

namespace halyard::host {

// Whether this machine is protected as Halyard left it, read without the
// app: what `halyard --status` says when no Halyard runs. "on" when the
// system's DNS settings service has the user's saved configuration in force
// and, for one through Halyard's engine, the engine answers as configured;
// "off" otherwise; "unknown" when the saved configuration cannot be read.
// Asks nobody anything and changes nothing.
QCoro::Task<QString> readSystemProtection(std::shared_ptr<DnsSettingsManager> manager,
                                          std::shared_ptr<EngineLink> engine);

} // namespace halyard::host
