#pragma once

#include <QString>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

namespace halyard::engine {

using NameSet = std::unordered_set<std::string>;

// One installed blocklist file: hosts format ("0.0.0.0 name [name...]") or
// one name per line, "#" comments anywhere. Lines that hold no valid name
// are skipped and counted; the file as a whole is refused only when it is
// too large to be a list.
struct BlocklistFile {
    static constexpr qint64 maxFileBytes = qint64(64) << 20;
    static constexpr std::size_t maxNames = 4'000'000;

    std::shared_ptr<const NameSet> names; // lower case, no trailing dot
    std::size_t skippedLines = 0;
    QString error; // set when the file could not be used at all

    static BlocklistFile read(const QString &path);
    static BlocklistFile parse(std::string_view text);
};

// Lower case, trailing dot dropped, IDN turned to its ASCII form; empty when
// the text is not a host name a DNS query could carry.
std::string normalisedName(std::string_view text);

} // namespace halyard::engine
