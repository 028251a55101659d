#pragma once

#include "dns_settings_manager.h"

namespace halyard::host {

// The saved half of the Linux DNS settings: the configuration lives in a JSON
// file in the user's config directory, written atomically. Nothing here needs
// privilege; whether the system resolver actually uses it ("enabled") and the
// approval prompt belong to the system resolver's helper, not to this file.
class FileDnsSettingsManager : public DnsSettingsManager {
public:
    explicit FileDnsSettingsManager(QString path = defaultPath());

    static QString defaultPath();
    QString path() const { return m_path; }

    QCoro::Task<std::optional<DnsSettingsError>> load() override;
    QCoro::Task<std::optional<DnsSettingsError>> save() override;
    QCoro::Task<std::optional<DnsSettingsError>> remove() override;

    bool isEnabled() const override { return false; }
    bool hasConfiguration() const override { return m_installed; }
    std::optional<DohSettings> dohSettings() const override { return m_doh; }

    void setDohSettings(const DohSettings &settings) override;
    void setLocalizedDescription(const QString &description) override { m_description = description; }
    void clearOnDemandRules() override {}

    bool openApprovalPlace() override { return false; }

    QString localizedDescription() const { return m_description; }

private:
    QString m_path;
    bool m_installed = false;
    std::optional<DohSettings> m_doh;
    QString m_description;
};

} // namespace halyard::host
