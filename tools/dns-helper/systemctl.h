#pragma once

#include "outcome.h"

#include <optional>
#include <string>

namespace halyard::dnshelper {

// systemctl at its fixed place. Only a test run (another root) looks it up
// on PATH, so the tests can stand a recording one in for it.
std::optional<std::string> findSystemctl(bool testRun);

// Makes a running systemd-resolved read its configuration again; one that is
// not running is left alone, since which DNS service runs is the
// administrator's choice, not ours. No shell: the program and its arguments
// go straight to the kernel.
Outcome reloadResolved(const std::string &systemctl, bool testRun);

} // namespace halyard::dnshelper
