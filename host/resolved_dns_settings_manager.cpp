#include "resolved_dns_settings_manager.h"

#include "dns_settings_bridge.h"
#include "platform/log_categories.h"

#include <QFileInfo>

namespace halyard::host {
namespace {

enum class HelperAction { apply, applyDot, applyEngine, remove };

struct HelperRequest {
    HelperAction action = HelperAction::apply;
    QString url;           // apply only
    QString host;          // applyDot only
    QStringList addresses; // applyDot only
    bool operator==(const HelperRequest &) const = default;
};

QStringList argumentsFor(const HelperRequest &request)
{
    switch (request.action) {
    case HelperAction::apply: return {QStringLiteral("apply"), request.url};
    case HelperAction::applyDot: return QStringList{QStringLiteral("apply-dot"), request.host} + request.addresses;
    case HelperAction::applyEngine: return {QStringLiteral("apply-engine")};
    case HelperAction::remove: break;
    }
    return {QStringLiteral("remove")};
}

const char *nameOf(HelperAction action)
{
    switch (action) {
    case HelperAction::apply: return "apply";
    case HelperAction::applyDot: return "apply-dot";
    case HelperAction::applyEngine: return "apply-engine";
    case HelperAction::remove: break;
    }
    return "remove";
}

// What the helper is asked to write for the saved resolver; none when
// nothing usable is saved.
std::optional<HelperRequest> requestFor(const std::optional<DohSettings> &saved)
{
    if (!saved)
        return std::nullopt;
    // The engine knows its resolver; the helper only points resolved at it.
    if (saved->throughEngine)
        return HelperRequest{HelperAction::applyEngine, {}, {}, {}};
    if (!saved->dotHost.isEmpty()) {
        if (saved->servers.isEmpty())
            return std::nullopt;
        return HelperRequest{HelperAction::applyDot, {}, saved->dotHost, saved->servers};
    }
    if (saved->serverUrl.isEmpty())
        return std::nullopt;
    return HelperRequest{HelperAction::apply, saved->serverUrl, {}, {}};
}

} // namespace

// One prompt at a time: the user asked for something while a prompt is open
// is done when it closes, unless it was that same thing.
struct ResolvedDnsSettingsManager::Approval : std::enable_shared_from_this<Approval> {
    std::shared_ptr<PrivilegedRunner> runner;
    QString dropInPath;
    bool running = false;
    std::optional<HelperRequest> wanted;

    struct LastRun {
        HelperRequest request;
        std::optional<HelperOutcome> outcome; // none while it runs
        bool couldNotStart = false;
    };
    std::optional<LastRun> last;

    bool hasDropIn() const { return QFileInfo::exists(dropInPath); }

    bool want(HelperRequest request)
    {
        wanted = std::move(request);
        return running || launch();
    }

    bool launch()
    {
        const HelperRequest request = *wanted;
        last = LastRun{request, std::nullopt, false};
        running = true;
        QString whyNot;
        const std::weak_ptr<Approval> self = weak_from_this();
        const bool started = runner->start(
            argumentsFor(request),
            [self, request](HelperRun run) {
                if (const auto approval = self.lock())
                    approval->finished(request, std::move(run));
            },
            &whyNot);
        if (!started) {
            running = false;
            last->couldNotStart = true;
            wanted.reset();
            qCCritical(lcDns, "cannot ask for approval to %s: %s", nameOf(request.action), qPrintable(whyNot));
        }
        return started;
    }

    void finished(const HelperRequest &request, HelperRun run)
    {
        running = false;
        if (last && last->request == request)
            last->outcome = run.outcome;
        if (run.outcome != HelperOutcome::succeeded)
            qCCritical(lcDns, "halyard-dns-helper %s did not complete: %s", nameOf(request.action),
                       qPrintable(run.message));
        const auto next = std::exchange(wanted, std::nullopt);
        if (!next || *next == request)
            return;
        // Switched off while the approval was open, and the approval never
        // landed: nothing to remove, so no second prompt.
        if (next->action == HelperAction::remove && !hasDropIn())
            return;
        wanted = next;
        launch();
    }
};

ResolvedDnsSettingsManager::ResolvedDnsSettingsManager(QString savedPath, ResolvedReaderOptions reader,
                                                       std::shared_ptr<PrivilegedRunner> runner, QString dropInPath)
    : m_saved(std::move(savedPath)), m_reader(std::move(reader)), m_approval(std::make_shared<Approval>())
{
    m_approval->runner = std::move(runner);
    m_approval->dropInPath = std::move(dropInPath);
}

ResolvedDnsSettingsManager::~ResolvedDnsSettingsManager() = default;

QCoro::Task<std::optional<DnsSettingsError>> ResolvedDnsSettingsManager::load()
{
    if (auto error = co_await m_saved.load())
        co_return error;
    const ResolvedSnapshot snapshot = co_await m_reader.read();
    m_verdict = judgeResolved(snapshot, m_saved.dohSettings());
    co_return std::nullopt;
}

void ResolvedDnsSettingsManager::beginHandOver()
{
    // A prompt still open belongs to this hand-over as well.
    if (!m_approval->running)
        m_approval->last.reset();
}

bool ResolvedDnsSettingsManager::openApprovalPlace()
{
    // The resolver last loaded or handed over by "apply", whichever came last.
    const auto request = requestFor(m_saved.dohSettings());
    if (!request)
        return false;
    return m_approval->want(*request);
}

bool ResolvedDnsSettingsManager::openSwitchOffPlace()
{
    if (!m_approval->running && !m_approval->hasDropIn()) {
        m_approval->wanted.reset();
        return true; // nothing of ours is in force: switched off already
    }
    return m_approval->want(HelperRequest{HelperAction::remove, {}, {}, {}});
}

std::optional<QString> ResolvedDnsSettingsManager::switchOffState() const
{
    const auto &last = m_approval->last;
    if (!last || last->request.action != HelperAction::remove)
        return std::nullopt;
    if (m_approval->running)
        return QStringLiteral("pending");
    if (last->couldNotStart || (last->outcome && *last->outcome != HelperOutcome::succeeded))
        return QStringLiteral("notDone");
    return std::nullopt;
}

std::optional<QString> ResolvedDnsSettingsManager::guidance() const
{
    const auto key = [](const char *k) { return std::optional<QString>(QString::fromLatin1(k)); };
    switch (m_verdict) {
    case ResolvedVerdict::enabled: return std::nullopt;
    case ResolvedVerdict::notInstalled: return key(kResolvedMissing);
    case ResolvedVerdict::stopped: return key(kResolvedStopped);
    case ResolvedVerdict::unreachable: return key(kResolvedUnreachable);
    case ResolvedVerdict::bypassed: return key(kResolvConfBypass);
    case ResolvedVerdict::notInForce: break;
    }
    const auto &last = m_approval->last;
    if (!last)
        return key(kApproval);
    if (last->couldNotStart)
        return key(kHelperMissing);
    // What the last approval for another resolver (or a removal) did says
    // nothing about this one.
    if (requestFor(m_saved.dohSettings()) != last->request || !last->outcome)
        return key(kApproval);
    switch (*last->outcome) {
    case HelperOutcome::succeeded: return key(kOverridden); // written and reloaded, yet resolved does something else
    case HelperOutcome::dismissed: return key(kApprovalDismissed);
    case HelperOutcome::notAuthorised: return key(kNotAuthorised);
    case HelperOutcome::resolvedMissing: return key(kResolvedMissing);
    case HelperOutcome::failed: return key(kHelperFailed);
    }
    return key(kApproval);
}

} // namespace halyard::host
