// halyard-dns-helper: run as root through pkexec, once the user approved in
// the system's authorisation prompt. It points systemd-resolved at one of the
// resolvers it knows (apply <DoH URL>), at a DNS-over-TLS server the user
// named (apply-dot <host> <address>...), or at Halyard's own engine on this
// machine, which it starts and enables (apply-engine); or it takes that
// setting away and stops the engine (remove), and nothing else: every path
// and every line it writes is built here, and what the caller names is
// checked before a byte is written.

#include "dot_resolvers.h"
#include "dot_server.h"
#include "engine_service.h"
#include "helper_args.h"
#include "resolved_dropin.h"
#include "systemctl.h"
#include "unique_fd.h"

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sysexits.h>
#include <unistd.h>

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

// One duty at a time: once resolved is pointed at a resolver directly, the
// engine has nothing to answer and no reason to run or to start at boot. Not
// being able to stop it leaves DNS working, so it is a warning, not a failure.
void retireEngine(const HelperCommand &command, int rootFd)
{
    if (!engineInstalled(rootFd))
        return;
    const auto systemctl = findSystemctl(command.testRun);
    const Outcome stopped =
        systemctl ? disableEngine(*systemctl, command.testRun) : Outcome::failure(EX_OSFILE, "systemctl not found");
    if (stopped.ok())
        say(stopped.message);
    else
        std::fprintf(stderr, "halyard-dns-helper: warning: halyard-engine keeps running: %s\n",
                     stopped.message.c_str());
}

// Whether the drop-in in force is the one that sends resolved to the engine.
bool engineDropInInForce(int rootFd)
{
    const std::string path = std::string(kDropInDir) + "/" + std::string(kDropInName);
    UniqueFd file(openat(rootFd, path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file)
        return false;
    const std::string expected = engineDropInText();
    std::string text(expected.size() + 1, '\0');
    std::size_t have = 0;
    while (have < text.size()) {
        const ssize_t got = read(file.get(), text.data() + have, text.size() - have);
        if (got <= 0)
            break;
        have += std::size_t(got);
    }
    return have == expected.size() && text.compare(0, have, expected) == 0;
}

int install(const HelperCommand &command, int rootFd, const std::string &text, std::string_view whom,
            std::string_view how = "over DNS-over-TLS")
{
    if (!resolvedInstalled(rootFd))
        return fail(EX_UNAVAILABLE, "systemd-resolved is not installed; install the systemd-resolved package first");
    const Outcome written = writeDropIn(rootFd, command.root, text);
    if (!written.ok())
        return fail(written);
    say(written.message);
    if (const Outcome reloaded = reload(command.testRun); !reloaded.ok())
        return fail(reloaded);
    say("systemd-resolved sends every lookup to " + std::string(whom) + " " + std::string(how));
    return EX_OK;
}

int apply(const HelperCommand &command, int rootFd)
{
    const DotResolver *resolver = findDotResolver(command.dohUrl);
    if (!resolver)
        return fail(EX_DATAERR, "refusing " + quoted(command.dohUrl) + ": not a resolver this helper knows");
    const int status = install(command, rootFd, dropInText(*resolver), resolver->displayName);
    if (status == EX_OK)
        retireEngine(command, rootFd);
    return status;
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
    const int status = install(command, rootFd, dropInText(command.dotHost, addresses), command.dotHost);
    if (status == EX_OK)
        retireEngine(command, rootFd);
    return status;
}

// The engine runs before resolved is told about it, so no lookup is sent to
// an address where nothing answers; if it cannot start, resolved is left as
// it was.
int applyEngine(const HelperCommand &command, int rootFd)
{
    if (!resolvedInstalled(rootFd))
        return fail(EX_UNAVAILABLE, "systemd-resolved is not installed; install the systemd-resolved package first");
    // Not EX_UNAVAILABLE: the app reads that as "no systemd-resolved".
    if (!engineInstalled(rootFd))
        return fail(EX_OSFILE, "halyard-engine is not installed");
    const auto systemctl = findSystemctl(command.testRun);
    if (!systemctl)
        return fail(EX_OSFILE, "systemctl not found; is this a systemd system?");
    // Whether resolved was already sent to the engine: then the engine stays
    // whatever happens below, since taking it away would leave resolved
    // sending every lookup to an address where nothing answers.
    const bool alreadyInForce = engineDropInInForce(rootFd);
    const Outcome started = enableEngine(*systemctl, command.testRun);
    if (!started.ok())
        return fail(started);
    say(started.message);
    const Outcome written = writeDropIn(rootFd, command.root, engineDropInText());
    if (!written.ok()) {
        // Resolved stays as it was, and the engine was only started for it.
        if (!alreadyInForce) {
            const Outcome stopped = disableEngine(*systemctl, command.testRun);
            if (!stopped.ok())
                std::fprintf(stderr, "halyard-dns-helper: warning: halyard-engine keeps running: %s\n",
                             stopped.message.c_str());
        }
        return fail(written);
    }
    say(written.message);
    if (const Outcome reloaded = reload(command.testRun); !reloaded.ok())
        return fail(reloaded);
    say("systemd-resolved sends every lookup to Halyard's engine on this machine");
    return EX_OK;
}

int remove(const HelperCommand &command, int rootFd)
{
    const Outcome removed = removeDropIn(rootFd, command.root);
    if (!removed.ok())
        return fail(removed);
    say(removed.message);
    // Nothing changed, or nothing to tell: no restart for its own sake.
    if (removed.changed && resolvedInstalled(rootFd)) {
        if (const Outcome reloaded = reload(command.testRun); !reloaded.ok())
            return fail(reloaded);
        say("systemd-resolved is back to the system's own DNS settings");
    }
    // Only once resolved no longer sends anything to it.
    retireEngine(command, rootFd);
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
    case HelperAction::applyEngine: return applyEngine(command, root.get());
    case HelperAction::remove: break;
    }
    return remove(command, root.get());
}
