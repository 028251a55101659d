// The privileged DNS helper's command line: the input split on NUL into
// arguments, as the kernel hands them over, parsed once as a test run and
// once as pkexec starts it. Then what main checks next on apply-dot: the
// host name and the addresses that end up in a file root's resolver reads.

#include "dot_server.h"
#include "fuzz_check.h"
#include "helper_args.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using namespace halyard::dnshelper;

namespace {

bool printableText(std::string_view text)
{
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f)
            return false;
    }
    return true;
}

// Nothing that ends a line, starts a comment, or separates values.
bool plainName(std::string_view name)
{
    for (const char c : name) {
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit && c != '-' && c != '.')
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    std::vector<std::string_view> args;
    size_t start = 0;
    while (start < bytes.size()) {
        const size_t nul = bytes.find('\0', start);
        const size_t end = nul == std::string_view::npos ? bytes.size() : nul;
        args.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }

    for (const bool underPkexec : {false, true}) {
        const ParsedArguments parsed = parseArguments(args, underPkexec);
        FUZZ_CHECK(parsed.command.has_value() == parsed.error.empty(), "a command and an error, or neither");
        FUZZ_CHECK(printableText(parsed.error), "an argument's control bytes in the message");
        if (!parsed.command)
            continue;
        const HelperCommand &command = *parsed.command;
        FUZZ_CHECK(command.testRun == (!args.empty() && args.front() == "--root"), "a test run without --root");
        if (underPkexec)
            FUZZ_CHECK(!command.testRun && command.root == "/", "another root under pkexec");
        else if (command.testRun)
            FUZZ_CHECK(!command.root.empty() && command.root.front() == '/', "a relative root");
        if (command.action != HelperAction::applyDot)
            continue;
        FUZZ_CHECK(!command.addresses.empty(), "apply-dot without an address");
        if (isDotHostName(command.dotHost))
            FUZZ_CHECK(command.dotHost.size() <= 253 && plainName(command.dotHost), "a host name that carries more");
        for (const std::string &address : command.addresses) {
            if (const auto canonical = canonicalAddress(address)) {
                FUZZ_CHECK(canonical->find_first_not_of("0123456789abcdef.:") == std::string::npos,
                           "an address that carries more");
                FUZZ_CHECK(canonicalAddress(*canonical) == canonical, "a canonical address is not its own");
            }
        }
    }
    return 0;
}
