#pragma once

#include "dns_settings_manager.h"
#include "resolved_snapshot.h"

namespace halyard::host {

// Whether the saved configuration is what systemd-resolved does with every
// lookup, and if not, the first thing in the way.
enum class ResolvedVerdict {
    enabled,
    notInstalled,
    stopped,
    unreachable,
    notInForce, // resolved runs, but not with our servers over TLS for every domain
    bypassed,   // resolved has it, but programs do not ask resolved
};

// "Enabled" only when all of this holds, so Halyard never says "on" while
// lookups leave the machine unencrypted: resolved runs; its global
// DNS-over-TLS mode is "yes" (not "opportunistic", which falls back to plain
// DNS); its global servers are exactly the saved ones, each on port 853 (or
// the default) and checked against the saved resolver's DoT host name (the
// catalogue row's, or the saved one of a server outside it); "~."
// routes every domain to them; and /etc/resolv.conf sends programs to it.
// Through Halyard's engine, the servers are the engine's loopback address
// alone, as plain DNS: the engine itself says whether it forwards encrypted.
ResolvedVerdict judgeResolved(const ResolvedSnapshot &snapshot, const std::optional<DohSettings> &saved);

} // namespace halyard::host
