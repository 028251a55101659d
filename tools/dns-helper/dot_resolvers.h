#pragma once

// Plain C++ on purpose: the privileged helper includes this, and the host
// reads the same table to know what the helper writes.

#include <array>
#include <string_view>

namespace halyard::dnshelper {

// One resolver systemd-resolved can be pointed at: the DoH URL Halyard saves
// for it, the name its DNS-over-TLS certificate carries, and its addresses.
struct DotResolver {
    std::string_view dohUrl;
    std::string_view displayName;
    std::string_view dotHost;
    std::array<std::string_view, 4> addresses; // IPv4 first, then IPv6
};

// The helper runs as root on the caller's word, so for these resolvers what
// it writes comes from this table and never from the caller: the caller only
// picks a row, by its exact DoH URL. A server outside the table ("apply-dot")
// gets through only as a checked host name and address literals.
inline constexpr std::array<DotResolver, 3> kDotResolvers{{
    {"https://dns.quad9.net/dns-query",
     "Quad9",
     "dns.quad9.net",
     {"9.9.9.9", "149.112.112.112", "2620:fe::fe", "2620:fe::9"}},
    {"https://cloudflare-dns.com/dns-query",
     "Cloudflare",
     "cloudflare-dns.com",
     {"1.1.1.1", "1.0.0.1", "2606:4700:4700::1111", "2606:4700:4700::1001"}},
    {"https://dns.google/dns-query",
     "Google",
     "dns.google",
     {"8.8.8.8", "8.8.4.4", "2001:4860:4860::8888", "2001:4860:4860::8844"}},
}};

// Exact, case-sensitive match; anything else is not ours to write.
constexpr const DotResolver *findDotResolver(std::string_view dohUrl)
{
    for (const DotResolver &resolver : kDotResolvers)
        if (resolver.dohUrl == dohUrl)
            return &resolver;
    return nullptr;
}

} // namespace halyard::dnshelper
