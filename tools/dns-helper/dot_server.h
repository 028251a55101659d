#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace halyard::dnshelper {

// A DNS-over-TLS server outside the table comes from the caller, and every
// byte of it ends up in a file systemd-resolved reads as root's word. Only
// shapes that cannot carry anything else get through: nothing that ends a
// line, starts a key or a comment, or names an interface.

// The most addresses one server name may have.
inline constexpr std::size_t kMaxDotAddresses = 8;

// A host name as a certificate names it: at most 253 characters, at least two
// labels of 1 to 63 letters, digits and inner hyphens, and not an address in
// disguise (the last label has a letter).
bool isDotHostName(std::string_view name);

// An IPv4 or IPv6 literal in its one canonical spelling, or none for anything
// inet_pton does not take as a whole (zone ids, ports and brackets included).
std::optional<std::string> canonicalAddress(std::string_view text);

} // namespace halyard::dnshelper
