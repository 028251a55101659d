/*
 * Turns the command line into a HelperCommand or an error text, without touching a file.
 * parseArguments strips a leading --root pair, lets the verb set the action and the number of
 * words allowed, then refuses leftovers. Host names, addresses and URLs are only bounded in length
 * here; main.cpp judges them later.
 */
#include "helper_args.h"

#include <cstdio>

namespace halyard::dnshelper {
namespace {

constexpr std::size_t kMaxArgument = 4096;
constexpr std::size_t kMaxQuoted = 80;

ParsedArguments refuse(std::string error)
{
    return ParsedArguments{std::nullopt, std::move(error)};
}

} // namespace

std::string quoted(std::string_view argument)
{
    std::string out = "'";
    // The limit counts input bytes: each may grow to four characters, so 80 of them give at most
    // 320 before the dots and the closing quote. Quotes and backslashes are escaped too, so
    // neither the end of the argument nor an escape can be faked.
    for (std::size_t i = 0; i < argument.size() && i < kMaxQuoted; ++i) {
        const auto c = static_cast<unsigned char>(argument[i]);
        if (c < 0x20 || c == 0x7f || c == '\'' || c == '\\') {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    if (argument.size() > kMaxQuoted)
        out += "...";
    return out + "'";
}

ParsedArguments parseArguments(std::span<const std::string_view> args, bool underPkexec)
{
    for (std::string_view arg : args)
        if (arg.size() > kMaxArgument)
            return refuse("argument too long");

    HelperCommand command;
    if (!args.empty() && args.front() == "--root") {
        if (underPkexec)
            return refuse("--root is for tests and is refused when run through pkexec");
        if (args.size() < 2 || args[1].empty() || args[1].front() != '/')
            return refuse("--root needs an absolute directory");
        command.root = std::string(args[1]);
        command.testRun = true;
        // From here args starts at the verb, with or without --root, so the counts below hold for
        // both.
        args = args.subspan(2);
    }
    if (args.empty())
        return refuse(std::string(kUsage));

    const std::string_view verb = args.front();
    std::size_t expected = 0;
    if (verb == "apply") {
        if (args.size() < 2)
            return refuse("apply needs the resolver's DoH URL");
        command.action = HelperAction::apply;
        command.dohUrl = std::string(args[1]);
        expected = 2;
    } else if (verb == "apply-dot") {
        if (args.size() < 3)
            return refuse("apply-dot needs the server's host name and at least one address");
        command.action = HelperAction::applyDot;
        command.dotHost = std::string(args[1]);
        for (std::string_view address : args.subspan(2))
            command.addresses.emplace_back(address);
        // Takes all that is left; the cap on addresses is applyDot's, in main.cpp.
        expected = args.size();
    } else if (verb == "apply-engine") {
        command.action = HelperAction::applyEngine;
        expected = 1;
    } else if (verb == "remove") {
        command.action = HelperAction::remove;
        expected = 1;
    } else {
        return refuse("unknown command " + quoted(verb) + "; " + std::string(kUsage));
    }
    // The count includes the verb: "apply URL extra" has 3 words against 2, so args[2] is named.
    if (args.size() > expected)
        return refuse("unexpected argument " + quoted(args[expected]));
    return ParsedArguments{std::move(command), {}};
}

} // namespace halyard::dnshelper
