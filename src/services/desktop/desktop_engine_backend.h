#pragma once

#include "services/desktop/system_dns.h"
#include "services/engine_backend.h"

#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace halyard {

// The status poll and the one approval check after a start. Production keeps
// the defaults; tests shorten them.
struct DesktopEngineTimings {
    std::chrono::milliseconds poll{2000};
    std::chrono::milliseconds approvalCheck{2500};
};

// The desktop engine filters nothing itself: it hands the chosen resolver to
// the system through the host and watches until the system reports it
// enabled, which needs the user's approval once. While the approval is
// pending it stays `starting`; guidance that no wait can clear (the system
// resolver missing or bypassed, the helper missing, the approval refused)
// ends the start in `error` with that guidance as its message, so the user
// can act and try again. Once on, a lapse waits in `starting` instead.
//
// A different resolver chosen while a hand-over is in force or under way is
// handed over again, with its own wait and approval: the system would keep
// the old one until the next start otherwise. The same resolver again is
// left alone, since handing it over would only ask for approval once more.
class DesktopEngineBackend : public EngineBackend {
    Q_OBJECT
public:
    static constexpr const char *kApprovalGuidance = "macosDnsApproval";
    static constexpr const char *kApprovalAction = "openSystemSettings";
    static constexpr const char *kApplyFailed = "the system resolver could not be changed";
    // The switch-off prompt ended without switching off: protection stays.
    static constexpr const char *kSwitchOffNotDone = "linuxDnsSwitchOffNotDone";
    // Guidance keys of resolvers the system cannot be pointed at.
    static constexpr const char *kCustomDohUnsupported = "linuxCustomDohUnsupported";
    static constexpr const char *kCustomDotUnresolved = "linuxCustomDotUnresolved";
    // The helper takes no more addresses than this for one server name.
    static constexpr int kMaxDotAddresses = 8;

    using Timings = DesktopEngineTimings;
    // Looks a DoT host's addresses up through the given DoH resolver; empty
    // when it could not. Production uses a DnsService of its own.
    using HostLookup = std::function<QCoro::Task<QStringList>(QString host, QString dohUrl)>;

    explicit DesktopEngineBackend(SystemDns dns, Timings timings = Timings{},
                                  QString sysfsRoot = QStringLiteral("/sys"), QObject *parent = nullptr);
    ~DesktopEngineBackend() override;

    EngineState state() const override { return m_state; }
    EngineStats stats() const override { return m_stats; }
    std::optional<QString> pendingGuidance() const override;
    std::optional<QString> guidanceAction() const override;
    std::optional<QString> lastFailure() const override { return m_failure; }
    bool isNative() const override { return true; }
    bool filtersQueries() const override { return false; }
    bool honoursAutoStart() const override { return false; }

    QCoro::Task<bool> requestPermission() override;
    QCoro::Task<void> start(EngineConfig config) override;
    QCoro::Task<void> stop() override;
    // A different resolver while on or starting is handed over again; a
    // failure ends in `error` with lastFailure() saying why, as a start's
    // would, without throwing: whoever changed the setting is not waiting.
    QCoro::Task<void> updateConfig(EngineConfig config) override;
    // On when the host reports the system's hand-over in force, judged as a
    // poll judges it; the resolver handed over is taken to be the one
    // configured, so a change of setting alone asks for no new approval.
    QCoro::Task<bool> adopt(EngineConfig config) override;
    QCoro::Task<NetworkInfo> readNetworkInfo() override;

    // Sends the user to the place where the configuration is approved.
    QCoro::Task<void> actOnGuidance() override;

    // A seam for tests that cannot reach a DoH resolver; production never sets it.
    void setHostLookup(HostLookup lookup) { m_lookup = std::move(lookup); }

protected:
    // What a start hands to the system; the reason it could not, if any.
    // Implementations copy what they need before their first suspension:
    // the backend may be gone when the answer comes.
    virtual QCoro::Task<std::optional<QString>> handOver(EngineConfig config);
    // What the polls judge: whether the system has the hand-over in force,
    // and what is missing. The same rule about copies holds.
    virtual QCoro::Task<SystemDnsState> readSystem();
    // Whether opening the approval place could clear what the last poll
    // found missing (it hands the configuration over once more).
    virtual bool approvalCanHelp(const std::optional<QString> &guidance) const
    {
        Q_UNUSED(guidance)
        return true;
    }
    const SystemDns &systemDns() const { return m_dns; }
    // True while adopt() reads the system: nothing the user asked for is
    // under way, so what the read finds must change nothing.
    bool adopting() const { return m_adopting; }

private:
    void startPolling();
    // Polls from a hand-over the host took until the system reports it, and
    // opens the approval once, a while later.
    QCoro::Task<void> watch(std::uint64_t run);
    QCoro::Task<void> tick();
    QCoro::Task<void> approvalCheck(std::uint64_t run);
    void setState(EngineState state);

    SystemDns m_dns;
    Timings m_timings;
    QString m_sysfsRoot;
    std::unique_ptr<QTimer> m_poll;
    EngineState m_state = EngineState::off;
    EngineStats m_stats;
    bool m_awaitingApproval = false;
    std::optional<QString> m_hostGuidance; // what the host says is missing, as of the last poll
    bool m_settingsOpened = false;
    std::optional<QString> m_failure; // the guidance that ended the last start in `error`
    bool m_reachedOn = false;         // this start has been `on` at least once
    bool m_adopting = false;
    // Bumped by every start and stop. A reply that comes back to a different
    // run than the one that asked (a poll overtaken by stop, an apply
    // overtaken by stop) belongs to the past and changes nothing.
    std::uint64_t m_run = 0;
    // The key (SystemDnsTarget::key) of the resolver handed over by this run.
    std::optional<QString> m_target;
    HostLookup m_lookup;
};

} // namespace halyard
