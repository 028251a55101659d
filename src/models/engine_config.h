#pragma once

#include "models/compat_profile.h"
#include "models/dns_config.h"
#include "models/engine_state.h"
#include "models/protection_rules.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <vector>

namespace halyard {

// Everything an engine needs to run, handed over at every start and whenever
// the configuration changes. The desktop engine reads only the resolver; the
// rest travels for engines that filter queries themselves.
struct EngineConfig {
    // Insertion-ordered, like the protection holder's installed tables.
    using Tables = nlohmann::ordered_map<QString, QString>;

    DnsSettings dns;
    CompatibilityProfile profile = CompatibilityProfile::builtInDefault();
    std::vector<BlockCategory> blocklists; // in the order they were enabled
    std::vector<DomainRule> domainRules;
    Tables tables; // table id -> file path
    FailureMode failureMode = FailureMode::failOpen;
    bool autoStart = false;
    bool detailedLog = false;

    // The eight keys, always all of them and in this order: an engine reading
    // the form should never have to guess at a missing member.
    nlohmann::ordered_json toJson() const;
};

// Where an engine that does not filter queries itself points the system
// resolver. systemd-resolved speaks DNS-over-TLS only, to servers named by
// address with the name their certificate carries: a catalogue resolver, or
// a DoT host of the user's own whose addresses are looked up first. A DoH
// URL alone gives it nothing it can use.
struct SystemDnsTarget {
    enum class Kind { catalogue, customDot, unusable };

    Kind kind = Kind::catalogue;
    DnsProvider provider; // catalogue: the resolver's row
    QString dotHost;      // catalogue: the row's DoT name; customDot: the user's host; unusable: empty
    // customDot: the encrypted resolver that looks the host up. Never the
    // system's own: once the system points at the host, that would ask the
    // host for its own address.
    QString lookupUrl;

    // Equal keys send the system to the same resolver: handing it over again
    // would change nothing but ask for approval once more.
    QString key() const;

    static SystemDnsTarget of(const DnsSettings &settings);
};

} // namespace halyard
