#pragma once

#include <QString>

#include <optional>

namespace halyard {

// A literal address, or a DNS name: at most 253 characters, labels of 1 to
// 63 letters, digits, "-" (not at either end) or "_", an optional final dot;
// a name in another script is checked in its ASCII form.
bool isHostName(const QString &value);

// What is wrong with a custom resolver before it is stored, as a translation
// key: "customDohUrlInvalid" (not an https:// URL naming a host),
// "customDotHostInvalid" (not a host name or address), "customResolverEmpty"
// (neither given); none when it can be used. Empty values are not given.
std::optional<QString> customResolverProblem(const QString &dohUrl, const QString &dotHost);

} // namespace halyard
