#include "services/desktop/filtering_engine_backend.h"

#include "platform/detached_task.h"
#include "platform/log_categories.h"

#include <QPointer>

#include <algorithm>
#include <limits>

namespace halyard {
namespace {

int clamped(quint64 count)
{
    return int(std::min<quint64>(count, quint64(std::numeric_limits<int>::max())));
}

// The system pointed at the engine: the helper writes the drop-in and
// starts the engine, once the user approves. The reason it could not, if any.
QCoro::Task<std::optional<QString>> pointSystemAtEngine(SystemDns dns)
{
    const SystemDnsResult pointed = co_await dns.applyEngine();
    if (!pointed.ok)
        co_return pointed.message.value_or(QString::fromLatin1(DesktopEngineBackend::kApplyFailed));
    co_return std::nullopt;
}

// The configuration, then the subscription to blocked lookups. Touches
// nothing of the backend, which may be gone by the time an answer comes.
QCoro::Task<EngineLinkResult> configureEngine(std::shared_ptr<EngineLink> link,
                                              std::shared_ptr<const EngineConfig> config)
{
    const EngineLinkResult applied = co_await link->apply(*config);
    if (!applied.ok)
        co_return applied;
    if (const EngineLinkResult watching = co_await link->watchBlocked(); !watching.ok)
        qCWarning(lcEngine, "blocked lookups will not be listed: %s", qPrintable(watching.message));
    co_return applied;
}

} // namespace

FilteringEngineBackend::FilteringEngineBackend(SystemDns dns, std::shared_ptr<EngineLink> link, Timings timings,
                                               QString sysfsRoot, QObject *parent)
    : DesktopEngineBackend(dns, timings, std::move(sysfsRoot), parent), m_link(std::move(link))
{
    connect(m_link.get(), &EngineLink::countersChanged, this, &FilteringEngineBackend::takeCounters);
    connect(m_link.get(), &EngineLink::blocked, this, [this](const QString &domain, bool isThreat) {
        if (active())
            emit blocked(BlockedLookup{domain, isThreat});
    });
    connect(m_link.get(), &EngineLink::appeared, this, [this] {
        m_configured = false;
        if (active())
            startDetached(configure(), lcEngine, "the engine could not be configured");
    });
    connect(m_link.get(), &EngineLink::vanished, this, [this] { m_configured = false; });
}

std::optional<QString> FilteringEngineBackend::pendingGuidance() const
{
    const std::optional<QString> guidance = DesktopEngineBackend::pendingGuidance();
    // The approval asked for is the engine's, not a DNS-over-TLS setting's.
    if (guidance == QLatin1String(DesktopEngineBackend::kApprovalGuidance) ||
        guidance == QLatin1String("linuxDnsApproval"))
        return QString::fromLatin1(kApprovalGuidance);
    return guidance;
}

bool FilteringEngineBackend::approvalCanHelp(const std::optional<QString> &guidance) const
{
    // The system already points at the engine; another approval would only
    // ask the user again.
    return guidance != QLatin1String(kWaitingGuidance);
}

bool FilteringEngineBackend::active() const
{
    return state() == EngineState::on || state() == EngineState::starting;
}

QCoro::Task<void> FilteringEngineBackend::start(EngineConfig config)
{
    m_stats = EngineStats{};
    co_await DesktopEngineBackend::start(std::move(config));
}

QCoro::Task<bool> FilteringEngineBackend::adopt(EngineConfig config)
{
    if (state() != EngineState::off)
        co_return false;
    *m_config = EngineConfig(config); // a copy moved in: the tables' pairs cannot be copy-assigned
    m_configured = false;
    m_stats = EngineStats{};
    co_return co_await DesktopEngineBackend::adopt(std::move(config));
}

QCoro::Task<std::optional<QString>> FilteringEngineBackend::handOver(EngineConfig config)
{
    *m_config = std::move(config);
    m_configured = false;
    return pointSystemAtEngine(systemDns());
}

QCoro::Task<SystemDnsState> FilteringEngineBackend::readSystem()
{
    QPointer<FilteringEngineBackend> self(this);
    const SystemDns dns = systemDns();
    const std::shared_ptr<EngineLink> link = m_link;
    const std::shared_ptr<const EngineConfig> config = m_config;
    const bool configured = m_configured;
    const bool mayRevert = !adopting();
    const SystemDnsState system = co_await dns.read();
    if (!system.enabled)
        co_return system;
    if (!configured) {
        const EngineLinkResult applied = co_await configureEngine(link, config);
        if (applied.refused()) {
            // An engine without its configuration answers with the network's
            // own servers: the machine keeps DNS, but nothing is protected,
            // so the system is given its own servers back.
            qCWarning(lcEngine, "the engine refused the configuration: %s", qPrintable(applied.message));
            // Unless nobody asked: the engine running what an earlier run
            // gave it is no reason to take the system's DNS settings away.
            if (mayRevert)
                co_await dns.revert();
            co_return SystemDnsState{false, QString::fromLatin1(kRefusedGuidance)};
        }
        if (!applied.ok)
            co_return SystemDnsState{false, QString::fromLatin1(kWaitingGuidance)};
        if (self)
            self->m_configured = true;
    }
    const std::optional<EngineLinkStatus> status = co_await link->status();
    if (status && self)
        self->takeCounters(status->trackersBlocked, status->threatsBlocked);
    if (status && status->answersAsConfigured())
        co_return system;
    co_return SystemDnsState{false, QString::fromLatin1(kWaitingGuidance)};
}

QCoro::Task<void> FilteringEngineBackend::updateConfig(EngineConfig config)
{
    *m_config = std::move(config);
    // Off or failed: the next start takes whatever is chosen then. Not yet
    // configured: the configuration that goes first is this one.
    if (!active() || !m_configured)
        co_return;
    const std::shared_ptr<EngineLink> link = m_link;
    const EngineLinkResult applied = co_await link->apply(*m_config);
    // The engine keeps running what it had; the next change tries again.
    if (!applied.ok)
        qCWarning(lcEngine, "the engine did not take the new configuration: %s", qPrintable(applied.message));
}

QCoro::Task<void> FilteringEngineBackend::configure()
{
    QPointer<FilteringEngineBackend> self(this);
    const EngineLinkResult applied = co_await configureEngine(m_link, m_config);
    if (!applied.ok) {
        // The next poll tries again, and judges a refusal.
        qCWarning(lcEngine, "the engine did not take the configuration: %s", qPrintable(applied.message));
        co_return;
    }
    if (self)
        self->m_configured = true;
}

void FilteringEngineBackend::takeCounters(quint64 trackers, quint64 threats)
{
    const EngineStats next{clamped(trackers), clamped(threats)};
    if (next.trackersBlocked == m_stats.trackersBlocked && next.threatsBlocked == m_stats.threatsBlocked)
        return;
    m_stats = next;
    emit statsChanged(m_stats);
}

} // namespace halyard
