#pragma once

#include "services/desktop/desktop_engine_backend.h"
#include "services/desktop/engine_link.h"

#include <memory>

namespace halyard {

// Protection through halyard-engine, Halyard's own forwarder: the system
// resolver is pointed at the engine once (the helper's drop-in, one
// approval, which also starts the engine), and everything else (the
// resolver, the rules, the tables, the failure mode) goes to the engine over
// the system bus, with no prompt for the active user. The engine filters,
// counts and reports blocked lookups, so this backend does what the
// settings promise.
//
// The engine is configured as soon as the system points at it, and again
// whenever it comes (back) onto the bus. On means both halves hold: the
// system sends every lookup to the engine, and the engine answers as
// configured. Until then the start waits in `starting`, saying what it
// waits for; an engine that refuses its configuration ends the start in
// `error` and the system is given its own servers back.
class FilteringEngineBackend : public DesktopEngineBackend {
    Q_OBJECT
public:
    static constexpr const char *kApprovalGuidance = "linuxEngineApproval";
    static constexpr const char *kWaitingGuidance = "linuxEngineWaiting";
    static constexpr const char *kRefusedGuidance = "linuxEngineRefused";

    FilteringEngineBackend(SystemDns dns, std::shared_ptr<EngineLink> link, Timings timings = Timings{},
                           QString sysfsRoot = QStringLiteral("/sys"), QObject *parent = nullptr);

    EngineStats stats() const override { return m_stats; }
    std::optional<QString> pendingGuidance() const override;
    bool filtersQueries() const override { return true; }
    bool honoursAutoStart() const override { return true; }

    QCoro::Task<void> start(EngineConfig config) override;
    // The engine is told this configuration as it would be after a start;
    // one that refuses it keeps what it had, and the app claims nothing.
    QCoro::Task<bool> adopt(EngineConfig config) override;
    // Over the bus only: the system already points at the engine.
    QCoro::Task<void> updateConfig(EngineConfig config) override;

protected:
    QCoro::Task<std::optional<QString>> handOver(EngineConfig config) override;
    QCoro::Task<SystemDnsState> readSystem() override;
    bool approvalCanHelp(const std::optional<QString> &guidance) const override;

private:
    // The engine came (back) onto the bus: it is told the configuration and
    // asked for blocked lookups again, since a restart forgets watchers.
    QCoro::Task<void> configure();
    bool active() const;
    void takeCounters(quint64 trackers, quint64 threats);

    std::shared_ptr<EngineLink> m_link;
    // The newest configuration, shared with calls under way so that a change
    // made meanwhile is the one the engine gets.
    std::shared_ptr<EngineConfig> m_config = std::make_shared<EngineConfig>();
    // The engine on the bus now has this start's configuration.
    bool m_configured = false;
    EngineStats m_stats;
};

} // namespace halyard
