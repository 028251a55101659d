#include "resolved_dropin.h"

#include "unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sysexits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace halyard::dnshelper {
namespace {

constexpr const char *kDirChain[] = {"etc", "systemd", "resolved.conf.d"};
constexpr const char *kResolvedPrograms[] = {"usr/lib/systemd/systemd-resolved", "lib/systemd/systemd-resolved"};

std::string join(const std::string &dir, std::string_view name)
{
    std::string path = dir;
    if (path.empty() || path.back() != '/')
        path += '/';
    return path + std::string(name);
}

std::string because(const std::string &what, int error)
{
    return what + ": " + std::strerror(error);
}

struct OpenedDir {
    UniqueFd fd;
    std::string path;
    Outcome failure; // not ok when the walk stopped on an error
    bool absent = false;
};

// Walks root/etc/systemd/resolved.conf.d one component at a time, never
// following a symbolic link: a link anywhere on the way could send a write
// done as root somewhere else.
OpenedDir openDropInDir(int rootFd, const std::string &root, bool create)
{
    OpenedDir result;
    result.fd = UniqueFd(fcntl(rootFd, F_DUPFD_CLOEXEC, 0));
    result.path = root;
    if (!result.fd) {
        result.failure = Outcome::failure(EX_OSERR, because("cannot use " + root, errno));
        return result;
    }
    for (const char *name : kDirChain) {
        result.path = join(result.path, name);
        struct stat st {};
        bool created = false;
        if (fstatat(result.fd.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {
                result.failure = Outcome::failure(EX_CANTCREAT, because("cannot inspect " + result.path, errno));
                return result;
            }
            if (!create) {
                result.absent = true;
                return result;
            }
            if (mkdirat(result.fd.get(), name, 0755) != 0 && errno != EEXIST) {
                result.failure = Outcome::failure(EX_CANTCREAT, because("cannot create " + result.path, errno));
                return result;
            }
            created = true;
            if (fstatat(result.fd.get(), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                result.failure = Outcome::failure(EX_CANTCREAT, because("cannot inspect " + result.path, errno));
                return result;
            }
        }
        if (S_ISLNK(st.st_mode)) {
            result.failure = Outcome::failure(EX_NOPERM, "refusing " + result.path + ": it is a symbolic link");
            return result;
        }
        if (!S_ISDIR(st.st_mode)) {
            result.failure = Outcome::failure(EX_NOPERM, "refusing " + result.path + ": it is not a directory");
            return result;
        }
        UniqueFd next(openat(result.fd.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) {
            const int error = errno;
            result.failure = Outcome::failure(error == ELOOP ? EX_NOPERM : EX_CANTCREAT,
                                              because("cannot open " + result.path, error));
            return result;
        }
        // resolved reads its drop-ins as its own unprivileged user, whatever
        // umask the caller had.
        if (created && fchmod(next.get(), 0755) != 0) {
            result.failure = Outcome::failure(EX_CANTCREAT, because("cannot set the mode of " + result.path, errno));
            return result;
        }
        result.fd = std::move(next);
    }
    return result;
}

// The drop-in itself must be a plain file (or absent): never a link, whose
// target a rename or unlink done as root would not be ours to touch.
Outcome checkTarget(int dirFd, const std::string &path, bool &exists)
{
    struct stat st {};
    exists = false;
    if (fstatat(dirFd, std::string(kDropInName).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return {};
        return Outcome::failure(EX_CANTCREAT, because("cannot inspect " + path, errno));
    }
    if (S_ISLNK(st.st_mode))
        return Outcome::failure(EX_NOPERM, "refusing " + path + ": it is a symbolic link");
    if (!S_ISREG(st.st_mode))
        return Outcome::failure(EX_NOPERM, "refusing " + path + ": it is not a regular file");
    exists = true;
    return {};
}

bool writeAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace

std::string dropInText(const DotResolver &resolver)
{
    std::vector<std::string> addresses;
    for (std::string_view address : resolver.addresses)
        addresses.emplace_back(address);
    return dropInText(resolver.dotHost, addresses);
}

std::string dropInText(std::string_view dotHost, const std::vector<std::string> &addresses)
{
    std::string text = "# Written by halyard-dns-helper when Halyard's protection was approved;\n"
                       "# removed when it is switched off. Do not edit: Halyard rewrites it.\n"
                       "[Resolve]\n"
                       "DNS=\n";
    for (const std::string &address : addresses)
        text += "DNS=" + address + "#" + std::string(dotHost) + "\n";
    text += "DNSOverTLS=yes\n"
            "Domains=~.\n";
    return text;
}

Outcome writeDropIn(int rootFd, const std::string &root, std::string_view text)
{
    OpenedDir dir = openDropInDir(rootFd, root, true);
    if (!dir.failure.ok())
        return dir.failure;
    const std::string path = join(dir.path, kDropInName);
    bool exists = false;
    if (Outcome target = checkTarget(dir.fd.get(), path, exists); !target.ok())
        return target;

    // resolved reads only "*.conf": a temporary left by a crash is never read.
    const std::string temporary = "." + std::string(kDropInName) + "." + std::to_string(getpid()) + ".tmp";
    unlinkat(dir.fd.get(), temporary.c_str(), 0);
    UniqueFd file(openat(dir.fd.get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file)
        return Outcome::failure(EX_CANTCREAT, because("cannot write " + join(dir.path, temporary), errno));
    auto abandon = [&](const std::string &what) {
        const int error = errno;
        unlinkat(dir.fd.get(), temporary.c_str(), 0);
        return Outcome::failure(EX_CANTCREAT, because(what, error));
    };
    if (fchmod(file.get(), 0644) != 0)
        return abandon("cannot set the mode of " + join(dir.path, temporary));
    if (!writeAll(file.get(), text) || fsync(file.get()) != 0 || !file.close())
        return abandon("cannot write " + join(dir.path, temporary));
    if (renameat(dir.fd.get(), temporary.c_str(), dir.fd.get(), std::string(kDropInName).c_str()) != 0)
        return abandon("cannot replace " + path);
    fsync(dir.fd.get()); // the rename itself survives a crash
    return Outcome{0, "wrote " + path, true};
}

Outcome removeDropIn(int rootFd, const std::string &root)
{
    OpenedDir dir = openDropInDir(rootFd, root, false);
    if (!dir.failure.ok())
        return dir.failure;
    if (dir.absent)
        return Outcome{0, "nothing to remove", false};
    const std::string path = join(dir.path, kDropInName);
    bool exists = false;
    if (Outcome target = checkTarget(dir.fd.get(), path, exists); !target.ok())
        return target;
    if (!exists)
        return Outcome{0, "nothing to remove", false};
    if (unlinkat(dir.fd.get(), std::string(kDropInName).c_str(), 0) != 0)
        return Outcome::failure(EX_CANTCREAT, because("cannot remove " + path, errno));
    fsync(dir.fd.get());
    return Outcome{0, "removed " + path, true};
}

bool resolvedInstalled(int rootFd)
{
    for (const char *program : kResolvedPrograms) {
        struct stat st {};
        if (fstatat(rootFd, program, &st, 0) == 0 && S_ISREG(st.st_mode))
            return true;
    }
    return false;
}

} // namespace halyard::dnshelper
