#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace halyard::dnshelper {

enum class HelperAction { apply, applyDot, applyEngine, remove };

// What one run of the helper was asked to do.
struct HelperCommand {
    HelperAction action = HelperAction::remove;
    std::string dohUrl;                 // apply only
    std::string dotHost;                // apply-dot only, as given: main judges it
    std::vector<std::string> addresses; // apply-dot only, as given
    std::string root = "/";             // another root only in tests
    bool testRun = false;               // --root given: a test, never pkexec
};

struct ParsedArguments {
    std::optional<HelperCommand> command;
    std::string error; // set when command is empty
};

inline constexpr std::string_view kUsage =
    "usage: halyard-dns-helper apply <DoH URL> | apply-dot <host> <address>... | apply-engine | remove";

// The whole grammar: [--root DIR] (apply URL | apply-dot HOST ADDRESS... |
// apply-engine | remove). Nothing else is
// accepted, and --root is refused when pkexec started us: it exists for tests,
// never to let an authorised caller write somewhere else as root.
ParsedArguments parseArguments(std::span<const std::string_view> args, bool underPkexec);

// An argument as it may be quoted back in a message: bounded, and with
// control bytes shown as escapes so they cannot forge lines in a log.
std::string quoted(std::string_view argument);

} // namespace halyard::dnshelper
