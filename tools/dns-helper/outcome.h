#pragma once

#include <string>

namespace halyard::dnshelper {

// How a step ended: exit status 0 and what was done, or the status the
// helper exits with and why. The statuses follow sysexits(3) and never use
// 126 or 127, which pkexec keeps for "not authorised" and "dismissed".
struct Outcome {
    int exitCode = 0;
    std::string message;
    bool changed = false; // the file on disk changed

    bool ok() const { return exitCode == 0; }
    static Outcome failure(int code, std::string why) { return Outcome{code, std::move(why), false}; }
};

} // namespace halyard::dnshelper
