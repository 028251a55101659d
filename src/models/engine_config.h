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

} // namespace halyard
