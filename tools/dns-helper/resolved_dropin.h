#pragma once

#include "dot_resolvers.h"
#include "outcome.h"

#include <string>
#include <string_view>
#include <vector>

namespace halyard::dnshelper {

// Where systemd-resolved reads drop-ins, relative to the root directory.
inline constexpr std::string_view kDropInDir = "etc/systemd/resolved.conf.d";
inline constexpr std::string_view kDropInName = "60-halyard.conf";

// The drop-in that sends every lookup to `resolver` over DNS-over-TLS: the
// servers configured before are cleared, each address carries the name the
// resolver's certificate is checked against, and "~." routes every domain
// to these servers instead of whatever the network handed out.
std::string dropInText(const DotResolver &resolver);
// The same for a server outside the table. The caller has checked the name
// and spelled the addresses canonically: nothing here looks at them again.
std::string dropInText(std::string_view dotHost, const std::vector<std::string> &addresses);

// Writes the drop-in atomically (temporary file, fsync, rename) below the
// directory `rootFd` is open on; `root` is that directory's path for
// messages. Missing directories are created; no path component and no target
// may be a symbolic link.
Outcome writeDropIn(int rootFd, const std::string &root, std::string_view text);

// Deletes the drop-in; a missing one is success with nothing changed.
Outcome removeDropIn(int rootFd, const std::string &root);

// Whether systemd-resolved's program is present below the root.
bool resolvedInstalled(int rootFd);

} // namespace halyard::dnshelper
