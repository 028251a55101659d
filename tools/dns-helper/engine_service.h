#pragma once

#include "outcome.h"

#include <string>
#include <string_view>

namespace halyard::dnshelper {

// Halyard's own DNS engine, when the package installed it: systemd runs it
// as halyard-engine.service, answering on this loopback address (port 53).
inline constexpr std::string_view kEngineUnit = "halyard-engine.service";
inline constexpr std::string_view kEngineAddress = "127.0.0.153";

// Whether the engine's unit file is present below the root, where systemd
// looks for units a package ships or an administrator adds.
bool engineInstalled(int rootFd);

// The drop-in that sends every lookup to the engine: plain DNS on the
// loopback hop (the engine encrypts what leaves the machine), and "~." so
// no domain goes to the network's servers instead.
std::string engineDropInText();

} // namespace halyard::dnshelper
