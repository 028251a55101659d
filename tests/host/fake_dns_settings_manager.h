#pragma once

#include "dns_settings_manager.h"

#include <QCoroTimer>

namespace halyard::host::test {

// Stands in for the system's DNS-settings service, which cannot run here:
// told to fail loads, saves or removes, and to flip "enabled".
class FakeDnsSettingsManager : public DnsSettingsManager {
public:
    // What the "system" has saved, and what the next load will see.
    bool installed = false;
    std::optional<DohSettings> saved;
    QString savedDescription;
    bool enabled = false;

    std::optional<DnsSettingsError> loadError;
    std::optional<DnsSettingsError> saveError;
    std::optional<DnsSettingsError> removeError;
    bool keepRequestedUrlOnFailedSave = false; // a save that errs yet lands
    bool approvalPlaceExists = true;
    std::optional<QString> guidanceKey; // what the "system" says is missing

    int loads = 0;
    int saves = 0;
    int approvalsOpened = 0;

    QCoro::Task<std::optional<DnsSettingsError>> load() override
    {
        ++loads;
        co_await QCoro::sleepFor(std::chrono::milliseconds(1)); // the system answers later
        if (loadError)
            co_return loadError;
        m_doh = saved;
        m_installed = installed;
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<DnsSettingsError>> save() override
    {
        ++saves;
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        if (saveError) {
            if (keepRequestedUrlOnFailedSave) {
                saved = m_doh;
                installed = true;
            }
            co_return saveError;
        }
        saved = m_doh;
        savedDescription = m_description;
        installed = true;
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<DnsSettingsError>> remove() override
    {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        if (removeError)
            co_return removeError;
        saved.reset();
        installed = false;
        co_return std::nullopt;
    }

    bool isEnabled() const override { return enabled; }
    std::optional<QString> guidance() const override { return guidanceKey; }
    bool hasConfiguration() const override { return m_installed; }
    std::optional<DohSettings> dohSettings() const override { return m_doh; }
    void setDohSettings(const DohSettings &settings) override { m_doh = settings; }
    void setLocalizedDescription(const QString &description) override { m_description = description; }
    void clearOnDemandRules() override {}
    bool openApprovalPlace() override
    {
        if (!approvalPlaceExists)
            return false;
        ++approvalsOpened;
        return true;
    }

private:
    bool m_installed = false;
    std::optional<DohSettings> m_doh;
    QString m_description;
};

} // namespace halyard::host::test
