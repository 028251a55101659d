#pragma once

#include "models/dns_config.h"
#include "services/desktop/channel_call.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <optional>

namespace halyard {

struct SystemDnsResult {
    bool ok = false;
    std::optional<QString> message;
};

struct SystemDnsState {
    bool enabled = false;
    // The host's own word on what is missing, when it has one: a
    // translation key ("linuxDnsResolvedMissing", ...).
    std::optional<QString> guidance;
    // Where a switch-off handed to a prompt stands: "pending" or "notDone";
    // none from a host that switches off at once.
    std::optional<QString> switchOff = std::nullopt;
};

// The app library's client of "halyard/dns": hands a resolver to the
// system's DNS settings, reads whether the system has it enabled, and sends
// the user to the place where it is approved or switched off. Holds no state
// beyond the messenger; every reply is turned into a result, none throws.
class SystemDns {
public:
    static constexpr const char *kChannel = "halyard/dns";
    static constexpr const char *kUnavailable = "DNS settings bridge unavailable";
    static constexpr const char *kNoAnswer = "DNS settings bridge did not answer";

    explicit SystemDns(MessengerLink messenger = {}, std::chrono::milliseconds replyTimeout = kChannelReplyTimeout)
        : m_messenger(messenger), m_replyTimeout(replyTimeout)
    {}

    // "apply" with the resolver's URL, its IPv4 then IPv6 addresses and our
    // description of it. Only success versus error matters in the reply.
    QCoro::Task<SystemDnsResult> apply(const DnsProvider &provider) const;
    // "apply" for a DNS-over-TLS server outside the catalogue: "dotHost" the
    // name its certificate carries, "servers" its addresses, no "dohUrl".
    QCoro::Task<SystemDnsResult> applyDot(const QString &host, const QStringList &addresses) const;
    // "apply" with "engine": true: the system is pointed at Halyard's own
    // engine, which knows the resolver itself. The same arguments every
    // time, whatever the resolver, so switching resolvers never asks for
    // the approval again.
    QCoro::Task<SystemDnsResult> applyEngine() const;
    // "status": enabled only when the host says so in a well-formed reply.
    QCoro::Task<SystemDnsState> read() const;
    // "disable": takes the user to where the configuration is switched off.
    QCoro::Task<SystemDnsResult> revert() const;
    // "openSettings": whether the approval place was asked to open.
    QCoro::Task<bool> openSettings() const;

    static QString displayName(const DnsProvider &provider);
    static QString displayName(const QString &resolverName);

private:
    MessengerLink m_messenger;
    std::chrono::milliseconds m_replyTimeout;
};

} // namespace halyard
