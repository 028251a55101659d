/*
 * Screens a server the caller names, before main.cpp's applyDot lets it into the drop-in text. A
 * name is split at its dots and judged label by label; an address is parsed and printed back by
 * the C library. The caller must refuse on failure, as dropInText checks nothing itself.
 */
#include "dot_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace halyard::dnshelper {
namespace {

constexpr std::size_t kMaxName = 253;
constexpr std::size_t kMaxLabel = 63;

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isAsciiDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

bool isDotHostName(std::string_view name)
{
    if (name.empty() || name.size() > kMaxName)
        return false;
    std::size_t labels = 0;
    bool lastHasLetter = false;
    std::size_t start = 0;
    // The bound is <= so that a trailing dot gets one more round: for "dns.example." start reaches
    // 12, the size, and the empty label is refused.
    while (start <= name.size()) {
        const std::size_t dot = name.find('.', start);
        const std::size_t end = dot == std::string_view::npos ? name.size() : dot;
        const std::string_view label = name.substr(start, end - start);
        if (label.empty() || label.size() > kMaxLabel || label.front() == '-' || label.back() == '-')
            return false;
        lastHasLetter = false;
        for (const char c : label) {
            if (isAsciiLetter(c))
                lastHasLetter = true;
            else if (!isAsciiDigit(c) && c != '-')
                return false;
        }
        ++labels;
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    return labels >= 2 && lastHasLetter;
}

std::optional<std::string> canonicalAddress(std::string_view text)
{
    // inet_pton reads a C string: a NUL inside would cut the text short.
    if (text.empty() || text.size() >= INET6_ADDRSTRLEN || text.find('\0') != std::string_view::npos)
        return std::nullopt;
    const std::string copy(text);
    char spelled[INET6_ADDRSTRLEN] = {};
    in_addr v4{};
    // The result is printed from the parsed bytes, never copied from the caller: 2620:FE:0::FE
    // comes back as 2620:fe::fe.
    if (inet_pton(AF_INET, copy.c_str(), &v4) == 1 && inet_ntop(AF_INET, &v4, spelled, sizeof spelled))
        return std::string(spelled);
    in6_addr v6{};
    if (inet_pton(AF_INET6, copy.c_str(), &v6) == 1 && inet_ntop(AF_INET6, &v6, spelled, sizeof spelled))
        return std::string(spelled);
    return std::nullopt;
}

} // namespace halyard::dnshelper
