#pragma once

#include "dns_settings_manager.h"
#include "file_dns_settings_manager.h"
#include "privileged_runner.h"
#include "resolved_reader.h"
#include "resolved_verdict.h"

#include <memory>

namespace halyard::host {

// The DNS-settings service on Linux. The saved configuration is the user's
// own file (no privilege); "enabled" is what systemd-resolved reports over
// D-Bus at every load; approving runs halyard-dns-helper behind the system's
// authorisation prompt, which writes resolved's drop-in, and switching off
// runs it again to remove that drop-in. The saved configuration stays either
// way.
class ResolvedDnsSettingsManager : public DnsSettingsManager {
public:
    static constexpr const char *kDropInPath = "/etc/systemd/resolved.conf.d/60-halyard.conf";

    // Guidance keys, in the order they are checked.
    static constexpr const char *kResolvedMissing = "linuxDnsResolvedMissing";
    static constexpr const char *kResolvedStopped = "linuxDnsResolvedStopped";
    static constexpr const char *kResolvedUnreachable = "linuxDnsResolvedUnreachable";
    static constexpr const char *kResolvConfBypass = "linuxDnsResolvConfBypass";
    static constexpr const char *kHelperMissing = "linuxDnsHelperMissing";
    static constexpr const char *kApprovalDismissed = "linuxDnsApprovalDismissed";
    static constexpr const char *kNotAuthorised = "linuxDnsNotAuthorised";
    static constexpr const char *kHelperFailed = "linuxDnsHelperFailed";
    static constexpr const char *kOverridden = "linuxDnsOverridden";
    static constexpr const char *kApproval = "linuxDnsApproval";

    ResolvedDnsSettingsManager(QString savedPath, ResolvedReaderOptions reader,
                               std::shared_ptr<PrivilegedRunner> runner,
                               QString dropInPath = QString::fromLatin1(kDropInPath));
    ~ResolvedDnsSettingsManager() override;

    QCoro::Task<std::optional<DnsSettingsError>> load() override;
    QCoro::Task<std::optional<DnsSettingsError>> save() override { return m_saved.save(); }
    QCoro::Task<std::optional<DnsSettingsError>> remove() override { return m_saved.remove(); }

    bool isEnabled() const override { return m_verdict == ResolvedVerdict::enabled; }
    bool hasConfiguration() const override { return m_saved.hasConfiguration(); }
    std::optional<DohSettings> dohSettings() const override { return m_saved.dohSettings(); }

    void setDohSettings(const DohSettings &settings) override { m_saved.setDohSettings(settings); }
    void setLocalizedDescription(const QString &description) override { m_saved.setLocalizedDescription(description); }
    void clearOnDemandRules() override {}

    // Runs "apply" (or "apply-dot" for a server saved by its DoT name) for
    // the saved resolver; false when nothing is saved or the helper cannot
    // be started at all.
    bool openApprovalPlace() override;
    // Runs "remove"; with no drop-in of ours in place there is nothing to
    // approve, and no prompt.
    bool openSwitchOffPlace() override;
    std::optional<QString> guidance() const override;
    std::optional<QString> switchOffState() const override;
    void beginHandOver() override;

    ResolvedVerdict verdict() const { return m_verdict; }

private:
    struct Approval;

    FileDnsSettingsManager m_saved;
    ResolvedReader m_reader;
    ResolvedVerdict m_verdict = ResolvedVerdict::unreachable;
    // Shared with the runs in flight, which may end after this manager.
    std::shared_ptr<Approval> m_approval;
};

} // namespace halyard::host
