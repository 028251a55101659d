#pragma once

#include "outcome.h"

#include <optional>
#include <string>
#include <vector>

namespace halyard::dnshelper {

// systemctl at its fixed place. Only a test run (another root) looks it up
// on PATH, so the tests can stand a recording one in for it.
std::optional<std::string> findSystemctl(bool testRun);

// Makes a running systemd-resolved read its configuration again; one that is
// not running is left alone, since which DNS service runs is the
// administrator's choice, not ours. No shell: the program and its arguments
// go straight to the kernel.
Outcome reloadResolved(const std::string &systemctl, bool testRun);

// Starts Halyard's engine now and at every boot, before anyone logs in; the
// start waits until the engine reports it is ready.
Outcome enableEngine(const std::string &systemctl, bool testRun);
// Stops it and keeps it from starting at boot.
Outcome disableEngine(const std::string &systemctl, bool testRun);

} // namespace halyard::dnshelper
