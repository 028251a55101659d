#include "engine_service.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace halyard::dnshelper {

bool engineInstalled(int rootFd)
{
    // A packaged unit, one installed under /usr/local by `cmake --install`
    // into lib/systemd/system, or the administrator's own copy.
    constexpr const char *kUnitDirs[] = {"usr/lib/systemd/system/", "lib/systemd/system/",
                                         "usr/local/lib/systemd/system/", "etc/systemd/system/"};
    for (const char *dir : kUnitDirs) {
        const std::string path = std::string(dir) + std::string(kEngineUnit);
        struct stat st {};
        if (fstatat(rootFd, path.c_str(), &st, 0) == 0 && S_ISREG(st.st_mode))
            return true;
    }
    return false;
}

std::string engineDropInText()
{
    return "# Written by halyard-dns-helper when Halyard's protection was approved;\n"
           "# removed when it is switched off. Do not edit: Halyard rewrites it.\n"
           "# Every lookup goes to Halyard's engine on this machine, which sends it on\n"
           "# encrypted; the hop to it never leaves the machine, so no TLS on it.\n"
           "[Resolve]\n"
           "DNS=\n"
           "DNS=" +
           std::string(kEngineAddress) +
           "\n"
           "DNSOverTLS=no\n"
           "Domains=~.\n";
}

} // namespace halyard::dnshelper
