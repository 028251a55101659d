/*
 * Finds systemctl and runs it for the three service changes the helper makes: reloading resolved,
 * and enabling or disabling the engine. Callers get a path from findSystemctl first and pass it on
 * with the same testRun flag, which also picks the child's environment. Each run blocks until the
 * child ends and comes back as an Outcome.
 */
#include "systemctl.h"

#include "engine_service.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sysexits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

extern char **environ;

namespace halyard::dnshelper {
namespace {

constexpr const char *kFixedPlaces[] = {"/usr/bin/systemctl", "/bin/systemctl"};

bool isExecutableFile(const std::string &path)
{
    struct stat st {};
    // stat follows links, so a linked systemctl counts; the regular-file test is needed because
    // directories can pass X_OK as well.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

} // namespace

std::optional<std::string> findSystemctl(bool testRun)
{
    if (testRun) {
        const char *path = std::getenv("PATH");
        std::string_view rest = path ? path : "";
        while (!rest.empty()) {
            const std::size_t colon = rest.find(':');
            // Without a colon the count is npos and takes the whole rest. "/a::bin:/b" tries /a,
            // skips the empty entry and bin, then tries /b.
            const std::string_view dir = rest.substr(0, colon);
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
            if (dir.empty() || dir.front() != '/')
                continue; // a relative entry would depend on where we were started
            const std::string candidate = std::string(dir) + "/systemctl";
            if (isExecutableFile(candidate))
                return candidate;
        }
        return std::nullopt;
    }
    for (const char *place : kFixedPlaces)
        if (isExecutableFile(place))
            return std::string(place);
    return std::nullopt;
}

namespace {

// One systemctl run with fixed arguments; `done` is what success is told as.
Outcome runSystemctl(const std::string &systemctl, bool testRun, std::vector<std::string> args, std::string done)
{
    std::string shown = "systemctl";
    // Holds bare pointers into arg0 and args, so neither may be resized or destroyed before the
    // spawn below.
    std::vector<char *> argv;
    std::string arg0 = "systemctl";
    argv.push_back(arg0.data());
    for (std::string &arg : args) {
        shown += " " + arg;
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    // pkexec already hands us a clean environment; systemctl gets a fixed
    // one all the same. Tests pass theirs on to the recording stand-in.
    char path[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
    char lang[] = "LANG=C";
    char *fixedEnvironment[] = {path, lang, nullptr};
    char **envp = testRun ? environ : fixedEnvironment;

    pid_t pid = 0;
    // No shell and no PATH search: the path is run as given. The error is the return value, not
    // errno.
    if (const int error = posix_spawn(&pid, systemctl.c_str(), nullptr, nullptr, argv.data(), envp); error != 0)
        return Outcome::failure(EX_OSERR, "cannot run " + systemctl + ": " + std::strerror(error));
    int status = 0;
    // A signal may interrupt the wait, so EINTR retries. Other errors must return here: status is
    // still 0, which would read as a clean exit.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return Outcome::failure(EX_OSERR, shown + ": " + std::strerror(errno));
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return Outcome{0, std::move(done), false};
    // The child's own status goes into the message only; the helper exits with EX_OSERR, so a
    // child's 126 or 127 never passes for pkexec's.
    if (WIFEXITED(status))
        return Outcome::failure(EX_OSERR, shown + " failed with status " + std::to_string(WEXITSTATUS(status)));
    return Outcome::failure(EX_OSERR, shown + " ended by signal " + std::to_string(WTERMSIG(status)));
}

} // namespace

Outcome reloadResolved(const std::string &systemctl, bool testRun)
{
    // The "try" form leaves a stopped resolved stopped and still succeeds.
    return runSystemctl(systemctl, testRun, {"try-reload-or-restart", "systemd-resolved.service"},
                        "systemd-resolved reloaded");
}

Outcome enableEngine(const std::string &systemctl, bool testRun)
{
    // --now joins starting with enabling at boot, so one Outcome covers both.
    return runSystemctl(systemctl, testRun, {"enable", "--now", std::string(kEngineUnit)},
                        "halyard-engine started, and starts at boot");
}

Outcome disableEngine(const std::string &systemctl, bool testRun)
{
    // Called once resolved no longer points at the engine, or to undo a start whose drop-in could
    // not be written.
    return runSystemctl(systemctl, testRun, {"disable", "--now", std::string(kEngineUnit)},
                        "halyard-engine stopped, and no longer starts at boot");
}

} // namespace halyard::dnshelper
