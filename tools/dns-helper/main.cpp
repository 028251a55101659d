// halyard-dns-helper: run as root through pkexec, once the user approved in
// the system's authorisation prompt. It points systemd-resolved at one of the
// resolvers it knows (apply <DoH URL>), at a DNS-over-TLS server the user
// named (apply-dot <host> <address>...), or takes that setting away
// (remove), and nothing else: every path and every line it writes is built
// here, and what the caller names is checked before a byte is written.

#include "dot_resolvers.h"
#include "dot_server.h"
#include "helper_args.h"
#include "resolved_dropin.h"
#include "systemctl.h"
#include "unique_fd.h"

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sysexits.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace halyard::dnshelper;

namespace {

int fail(int code, const std::string &why)
{
    std::fprintf(stderr, "halyard-dns-helper: %s\n", why.c_str());
    return code;
}

int fail(const Outcome &outcome)
{
    return fail(outcome.exitCode, outcome.message);
}

void say(const std::string &what)
{
    std::printf("halyard-dns-helper: %s\n", what.c_str());
}

Outcome reload(bool testRun)
{
    const auto systemctl = findSystemctl(testRun);
    if (!systemctl)
        return Outcome::failure(EX_OSFILE, "systemctl not found; is this a systemd system?");
    return reloadResolved(*systemctl, testRun);
}

int install(const HelperCommand &command, int rootFd, const std::string &text, std::string_view whom)
{
    if (!resolvedInstalled(rootFd))
        return fail(EX_UNAVAILABLE, "systemd-resolved is not installed; install the systemd-resolved package first");
    const Outcome written = writeDropIn(rootFd, command.root, text);
    if (!written.ok())
        return fail(written);
    say(written.message);
    if (const Outcome reloaded = reload(command.testRun); !reloaded.ok())
        return fail(reloaded);
    say("systemd-resolved sends every lookup to " + std::string(whom) + " over DNS-over-TLS");
    return EX_OK;
}

int apply(const HelperCommand &command, int rootFd)
{
    const DotResolver *resolver = findDotResolver(command.dohUrl);
    if (!resolver)
        return fail(EX_DATAERR, "refusing " + quoted(command.dohUrl) + ": not a resolver this helper knows");
    return install(command, rootFd, dropInText(*resolver), resolver->displayName);
}

int applyDot(const HelperCommand &command, int rootFd)
{
    if (!isDotHostName(command.dotHost))
        return fail(EX_DATAERR, "refusing " + quoted(command.dotHost) + ": not a host name");
    if (command.addresses.size() > kMaxDotAddresses)
        return fail(EX_DATAERR, "refusing " + std::to_string(command.addresses.size()) + " addresses: at most " +
                                    std::to_string(kMaxDotAddresses));
    std::vector<std::string> addresses;
    for (const std::string &text : command.addresses) {
        const auto address = canonicalAddress(text);
        if (!address)
            return fail(EX_DATAERR, "refusing " + quoted(text) + ": not an IPv4 or IPv6 address");
        addresses.push_back(*address);
    }
    return install(command, rootFd, dropInText(command.dotHost, addresses), command.dotHost);
}

int remove(const HelperCommand &command, int rootFd)
{
    const Outcome removed = removeDropIn(rootFd, command.root);
    if (!removed.ok())
        return fail(removed);
    say(removed.message);
    // Nothing changed, or nothing to tell: no restart for its own sake.
    if (!removed.changed || !resolvedInstalled(rootFd))
        return EX_OK;
    if (const Outcome reloaded = reload(command.testRun); !reloaded.ok())
        return fail(reloaded);
    say("systemd-resolved is back to the system's own DNS settings");
    return EX_OK;
}

} // namespace

int main(int argc, char **argv)
{
    // Whatever the caller's umask, resolved (an unprivileged user) must be
    // able to read what we write.
    umask(022);
    // A file-size limit would otherwise kill us mid-write, before the
    // temporary file could be removed; ignored, the write fails with EFBIG
    // and takes the same way out as any failed write.
    std::signal(SIGXFSZ, SIG_IGN);

    std::vector<std::string_view> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    const ParsedArguments parsed = parseArguments(args, std::getenv("PKEXEC_UID") != nullptr);
    if (!parsed.command)
        return fail(EX_USAGE, parsed.error);
    const HelperCommand &command = *parsed.command;

    UniqueFd root(open(command.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root)
        return fail(EX_USAGE, "cannot open " + quoted(command.root) + ": " + std::strerror(errno));

    switch (command.action) {
    case HelperAction::apply: return apply(command, root.get());
    case HelperAction::applyDot: return applyDot(command, root.get());
    case HelperAction::remove: break;
    }
    return remove(command, root.get());
}
