#pragma once

#include "dns_settings_manager.h"

#include "platform/method_channel.h"

#include <memory>

namespace halyard::host {

// The host's side of "halyard/dns": installs, inspects and removes the
// system-wide DNS configuration through the DNS-settings service, and opens
// the place where the user approves it. It keeps no state of its own: every
// call reloads the saved configuration first.
class DnsSettingsBridge {
public:
    static constexpr const char *kChannel = "halyard/dns";
    static constexpr const char *kDefaultDescription = "Halyard Secure DNS";

    explicit DnsSettingsBridge(std::shared_ptr<DnsSettingsManager> manager);

    // Installs the handler; the handler keeps the bridge alive.
    static void install(MethodChannel &channel, std::shared_ptr<DnsSettingsManager> manager);

    void handle(const MethodCall &call, MethodResult result);

private:
    // Each call chain owns a reference to the manager, so a call still in
    // flight outlives a bridge that was replaced meanwhile.
    static QCoro::Task<void> status(std::shared_ptr<DnsSettingsManager> manager, MethodResult result);
    static QCoro::Task<void> apply(std::shared_ptr<DnsSettingsManager> manager, CodecValue arguments,
                                   MethodResult result);
    static QCoro::Task<void> remove(std::shared_ptr<DnsSettingsManager> manager, MethodResult result);

    std::shared_ptr<DnsSettingsManager> m_manager;
};

} // namespace halyard::host
