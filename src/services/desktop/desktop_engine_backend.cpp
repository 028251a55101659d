#include "services/desktop/desktop_engine_backend.h"

#include "services/desktop/network_interfaces.h"
#include "services/dns_service.h"

#include <QCoroTimer>
#include <QHostAddress>
#include <QPointer>

namespace halyard {
namespace {

QCoro::Task<QStringList> lookUpOverDoh(std::shared_ptr<DnsService> dns, QString host, QString dohUrl)
{
    const DnsAnswer answer = co_await dns->resolveDoh(host, dohUrl);
    co_return answer.ok() ? answer.addresses : QStringList();
}

DesktopEngineBackend::HostLookup dohLookup()
{
    // Made at the first custom DoT hand-over: most users never need it.
    auto dns = std::make_shared<std::shared_ptr<DnsService>>();
    return [dns](QString host, QString dohUrl) {
        if (!*dns)
            *dns = std::make_shared<DnsService>();
        return lookUpOverDoh(*dns, std::move(host), std::move(dohUrl));
    };
}

// Hands the target to the host; the reason it could not, if any. Touches
// nothing of the backend, which may be gone by the time an answer comes.
QCoro::Task<std::optional<QString>> handOverTo(SystemDns dns, DesktopEngineBackend::HostLookup lookup,
                                               SystemDnsTarget target)
{
    SystemDnsResult result;
    switch (target.kind) {
    case SystemDnsTarget::Kind::unusable: co_return QString::fromLatin1(DesktopEngineBackend::kCustomDohUnsupported);
    case SystemDnsTarget::Kind::catalogue: result = co_await dns.apply(target.provider); break;
    case SystemDnsTarget::Kind::customDot: {
        const QStringList found = co_await lookup(target.dotHost, target.lookupUrl);
        QStringList addresses;
        for (const QString &text : found) {
            const QHostAddress address(text);
            if (!address.isNull() && !addresses.contains(address.toString()))
                addresses << address.toString();
            if (addresses.size() == DesktopEngineBackend::kMaxDotAddresses)
                break;
        }
        if (addresses.isEmpty())
            co_return QString::fromLatin1(DesktopEngineBackend::kCustomDotUnresolved);
        result = co_await dns.applyDot(target.dotHost, addresses);
        break;
    }
    }
    if (!result.ok)
        co_return result.message.value_or(QString::fromLatin1(DesktopEngineBackend::kApplyFailed));
    co_return std::nullopt;
}

} // namespace

DesktopEngineBackend::DesktopEngineBackend(SystemDns dns, Timings timings, QString sysfsRoot, QObject *parent)
    : EngineBackend(parent), m_dns(dns), m_timings(timings), m_sysfsRoot(std::move(sysfsRoot)), m_lookup(dohLookup())
{}

DesktopEngineBackend::~DesktopEngineBackend() = default;

std::optional<QString> DesktopEngineBackend::pendingGuidance() const
{
    if (m_awaitingApproval)
        return m_hostGuidance.value_or(QString::fromLatin1(kApprovalGuidance));
    return std::nullopt;
}

std::optional<QString> DesktopEngineBackend::guidanceAction() const
{
    // Only the approval place that the user opens by hand is worth a
    // button; the host's prompt opens by itself at every start.
    if (pendingGuidance() == QLatin1String(kApprovalGuidance))
        return QString::fromLatin1(kApprovalAction);
    return std::nullopt;
}

namespace {

// Guidance that no wait can clear: the system resolver missing, stopped,
// unreachable or bypassed, the helper missing, the approval refused or
// failed. Anything else (the approval still to come, a setting that has not
// taken hold yet, a key this build does not know) is waited out.
bool cannotClearByWaiting(const std::optional<QString> &guidance)
{
    static const QStringList terminal{
        QStringLiteral("linuxDnsResolvedMissing"),     QStringLiteral("linuxDnsResolvedStopped"),
        QStringLiteral("linuxDnsResolvedUnreachable"), QStringLiteral("linuxDnsResolvConfBypass"),
        QStringLiteral("linuxDnsHelperMissing"),       QStringLiteral("linuxDnsApprovalDismissed"),
        QStringLiteral("linuxDnsNotAuthorised"),       QStringLiteral("linuxDnsHelperFailed"),
        QStringLiteral("linuxEngineRefused")};
    return guidance && terminal.contains(*guidance);
}

} // namespace

QCoro::Task<bool> DesktopEngineBackend::requestPermission()
{
    co_return true;
}

QCoro::Task<void> DesktopEngineBackend::start(EngineConfig config)
{
    const std::uint64_t run = ++m_run;
    m_failure.reset();
    m_reachedOn = false;
    m_settingsOpened = false; // a start after an error asks again
    setState(EngineState::starting);

    QPointer<DesktopEngineBackend> self(this);
    const std::optional<QString> failure = co_await handOver(std::move(config));
    // Stopped (or started again) while the host was answering: that later
    // call owns the state now, and a stopped engine must stay stopped.
    if (!self || m_run != run)
        co_return;
    if (failure) {
        setState(EngineState::error);
        throw EngineStartFailure(*failure);
    }

    m_stats = EngineStats{};
    co_await watch(run);
    if (!self || m_run != run)
        co_return;
    if (m_state == EngineState::error)
        throw EngineStartFailure(m_failure.value_or(QString::fromLatin1(kApplyFailed)));
}

QCoro::Task<std::optional<QString>> DesktopEngineBackend::handOver(EngineConfig config)
{
    const SystemDnsTarget target = SystemDnsTarget::of(config.dns);
    m_target = target.key();
    return handOverTo(m_dns, m_lookup, target);
}

QCoro::Task<SystemDnsState> DesktopEngineBackend::readSystem()
{
    return m_dns.read();
}

void DesktopEngineBackend::startPolling()
{
    m_poll = std::make_unique<QTimer>();
    m_poll->setInterval(m_timings.poll);
    connect(m_poll.get(), &QTimer::timeout, this, [this] { tick(); });
    m_poll->start();
}

QCoro::Task<void> DesktopEngineBackend::watch(std::uint64_t run)
{
    startPolling();
    setState(EngineState::starting);

    QPointer<DesktopEngineBackend> self(this);
    co_await tick();
    if (!self || m_run != run || m_state == EngineState::error)
        co_return;
    QTimer::singleShot(m_timings.approvalCheck, this, [this, run] { approvalCheck(run); });
}

QCoro::Task<void> DesktopEngineBackend::tick()
{
    if (m_state == EngineState::off || m_state == EngineState::stopping)
        co_return;
    const std::uint64_t run = m_run;
    QPointer<DesktopEngineBackend> self(this);
    const SystemDnsState status = co_await readSystem();
    // Polls are not serialised: this reply may land after a stop, or in a
    // later run. Only a reply to the current run may move the state.
    if (!self || m_run != run || m_state == EngineState::off || m_state == EngineState::stopping)
        co_return;
    // Once on, a lapse (resolved restarting, a setting changed under us)
    // may well pass: the engine waits in `starting` as it would for the
    // approval. Before that, such guidance means the start cannot succeed.
    if (status.enabled)
        m_reachedOn = true;
    if (!status.enabled && !m_reachedOn && cannotClearByWaiting(status.guidance)) {
        // This may run inside the poll timer's own signal.
        if (m_poll)
            m_poll.release()->deleteLater();
        m_awaitingApproval = false;
        m_hostGuidance.reset();
        m_failure = status.guidance;
        setState(EngineState::error);
        co_return;
    }
    const std::optional<QString> before = pendingGuidance();
    m_awaitingApproval = !status.enabled;
    m_hostGuidance = status.guidance;
    setState(status.enabled ? EngineState::on : EngineState::starting);
    if (pendingGuidance() != before)
        emit guidanceChanged();
}

QCoro::Task<void> DesktopEngineBackend::approvalCheck(std::uint64_t run)
{
    if (m_run != run)
        co_return;
    QPointer<DesktopEngineBackend> self(this);
    if (m_state == EngineState::starting) {
        co_await tick();
        if (!self || m_run != run)
            co_return;
    }
    // Once per start: the user who closed the approval place is not sent
    // back there by every poll.
    if (m_awaitingApproval && !m_settingsOpened && approvalCanHelp(m_hostGuidance)) {
        m_settingsOpened = true;
        const SystemDns dns = m_dns;
        co_await dns.openSettings();
    }
}

QCoro::Task<void> DesktopEngineBackend::stop()
{
    const std::uint64_t run = ++m_run;
    const std::optional<QString> target = m_target;
    setState(EngineState::stopping);
    m_poll.reset();
    m_awaitingApproval = false;
    m_hostGuidance.reset();
    m_settingsOpened = false;
    m_failure.reset();
    m_target.reset();

    QPointer<DesktopEngineBackend> self(this);
    const SystemDns dns = m_dns;
    co_await dns.revert(); // the pane it opens is where the user switches off; nothing to inspect
    // A host that hands the switch-off to a prompt says so: until the prompt
    // is done the system still has the configuration, and "off" would be a
    // claim the machine does not bear out. One that cannot say is taken at
    // its word.
    for (;;) {
        // A start that began meanwhile owns the state now.
        if (!self || m_run != run)
            co_return;
        const SystemDnsState status = co_await dns.read();
        if (!self || m_run != run)
            co_return;
        if (!status.enabled || !status.switchOff)
            break;
        if (*status.switchOff != QLatin1String("pending")) {
            // Dismissed or refused: protection stays, watched as before.
            m_target = target;
            m_reachedOn = true;
            m_failure = QString::fromLatin1(kSwitchOffNotDone);
            startPolling();
            setState(EngineState::on);
            co_return;
        }
        co_await QCoro::sleepFor(m_timings.poll);
    }
    setState(EngineState::off);
}

QCoro::Task<void> DesktopEngineBackend::updateConfig(EngineConfig config)
{
    // Off, stopping or failed: there is no hand-over to replace, and the
    // next start takes whatever is chosen then.
    if (m_state != EngineState::on && m_state != EngineState::starting)
        co_return;
    const SystemDnsTarget target = SystemDnsTarget::of(config.dns);
    if (m_target == target.key())
        co_return;

    // From here on this is a new hand-over: what the polls, the approval
    // check and the apply of the one before report belongs to the past.
    const std::uint64_t run = ++m_run;
    m_poll.reset();
    m_failure.reset();
    m_reachedOn = false;
    m_settingsOpened = false;
    m_target = target.key();
    const std::optional<QString> before = pendingGuidance();
    m_awaitingApproval = false;
    m_hostGuidance.reset();
    setState(EngineState::starting);
    if (pendingGuidance() != before)
        emit guidanceChanged();

    QPointer<DesktopEngineBackend> self(this);
    const std::optional<QString> failure = co_await handOverTo(m_dns, m_lookup, target);
    if (!self || m_run != run)
        co_return;
    if (failure) {
        m_failure = failure;
        setState(EngineState::error);
        co_return;
    }
    co_await watch(run);
}

QCoro::Task<bool> DesktopEngineBackend::adopt(EngineConfig config)
{
    if (m_state != EngineState::off)
        co_return false;
    const std::uint64_t run = m_run;
    const QString target = SystemDnsTarget::of(config.dns).key();
    QPointer<DesktopEngineBackend> self(this);
    m_adopting = true;
    const SystemDnsState status = co_await readSystem();
    if (!self)
        co_return false;
    m_adopting = false;
    // A start or stop that began meanwhile owns the state now.
    if (m_run != run || m_state != EngineState::off || !status.enabled)
        co_return false;
    m_target = target;
    m_reachedOn = true; // a lapse from here is waited out, as after a start
    m_stats = EngineStats{};
    startPolling();
    setState(EngineState::on);
    co_return true;
}

QCoro::Task<NetworkInfo> DesktopEngineBackend::readNetworkInfo()
{
    co_return describeNetwork(listNetworkInterfaces(), m_sysfsRoot);
}

QCoro::Task<void> DesktopEngineBackend::actOnGuidance()
{
    const SystemDns dns = m_dns;
    co_await dns.openSettings();
}

void DesktopEngineBackend::setState(EngineState state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit stateChanged(state);
}

} // namespace halyard
