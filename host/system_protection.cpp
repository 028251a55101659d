#include "system_protection.h"

#include "services/desktop/engine_link.h"

namespace halyard::host {

QCoro::Task<QString> readSystemProtection(std::shared_ptr<DnsSettingsManager> manager,
                                          std::shared_ptr<EngineLink> engine)
{
    if (co_await manager->load())
        co_return QStringLiteral("unknown");
    if (!manager->isEnabled())
        co_return QStringLiteral("off");
    const std::optional<DohSettings> saved = manager->dohSettings();
    if (!saved || !saved->throughEngine)
        co_return QStringLiteral("on");
    // resolved sends everything to the engine; an engine that is not there,
    // or answers with the network's own servers against the user's choice,
    // protects nothing.
    const std::optional<EngineLinkStatus> status = co_await engine->status();
    co_return status && status->answersAsConfigured() ? QStringLiteral("on") : QStringLiteral("off");
}

} // namespace halyard::host
