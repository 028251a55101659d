#pragma once

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace halyard::host {

// An error from the system's DNS-settings service, in the three parts the
// channel reports: what went wrong, where, and its number.
struct DnsSettingsError {
    QString description;
    QString domain;
    qint64 code = 0;
};

// A saved DNS-over-HTTPS configuration: the resolver's URL and its addresses.
// A DNS-over-TLS server outside the catalogue has no URL the system could
// use: it is saved by the name its certificate carries, with the addresses
// looked up for it, and an empty URL.
struct DohSettings {
    QString serverUrl;
    QStringList servers;
    QString dotHost = QString(); // empty for a resolver named by its URL
    // Lookups go to Halyard's engine on this machine, which sends them on to
    // the resolver itself (over DoH or DoT, as the app configured it); the
    // system is pointed at the engine, never at the resolver's addresses.
    bool throughEngine = false;
};

// The system's DNS-settings service as the DNS channel needs it: a saved
// configuration that is loaded, changed in memory, then saved or removed,
// plus the flag the system sets once the user approved it, and the place
// where the user approves or switches it off.
class DnsSettingsManager {
public:
    virtual ~DnsSettingsManager() = default;

    virtual QCoro::Task<std::optional<DnsSettingsError>> load() = 0;
    virtual QCoro::Task<std::optional<DnsSettingsError>> save() = 0;
    virtual QCoro::Task<std::optional<DnsSettingsError>> remove() = 0;

    // As of the last load (or the changes made since).
    virtual bool isEnabled() const = 0;
    virtual bool hasConfiguration() const = 0;                  // any kind of DNS configuration is saved
    virtual std::optional<DohSettings> dohSettings() const = 0; // none when not DNS-over-HTTPS

    virtual void setDohSettings(const DohSettings &settings) = 0;
    virtual void setLocalizedDescription(const QString &description) = 0;
    virtual void clearOnDemandRules() = 0;

    // Opens the place where the user approves or switches off the
    // configuration; false when there is no such place to open.
    virtual bool openApprovalPlace() = 0;
    // Where the user switches it off, when that is a place of its own.
    virtual bool openSwitchOffPlace() { return openApprovalPlace(); }

    // As of the last load: a translation key telling the user what still
    // stands between the saved configuration and "enabled", when the
    // service knows more than "not approved yet".
    virtual std::optional<QString> guidance() const { return std::nullopt; }
    // As of the last load, where a switch-off handed to a prompt stands:
    // "pending" while it is open, "notDone" when it ended without taking the
    // configuration away (dismissed, refused, failed); none otherwise, and
    // from services that switch off at once.
    virtual std::optional<QString> switchOffState() const { return std::nullopt; }
    // Told at every hand-over ("apply"), also one that changes nothing:
    // what an earlier approval ended in no longer speaks for this one.
    virtual void beginHandOver() {}
};

} // namespace halyard::host
