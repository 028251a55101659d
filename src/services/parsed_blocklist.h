#pragma once

#include "models/blocklist_text.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halyard {

// A blocklist as a publisher serves it, read into the form the engine's table
// reader takes fastest: one name per line, lower case, no trailing dot.
//
// Publishers write hosts files ("0.0.0.0 name [name...]") or one name per line,
// with "#" comments anywhere. The rules for a name are the engine's own
// (models/blocklist_text, which its table reader uses too), so a name we keep
// is one it keeps too. A line that holds no name is malformed and counted; names a
// hosts file maps for the machine itself (localhost and friends) are neither
// kept nor malformed.
struct ParsedBlocklist {
    std::vector<std::string> names; // sorted, each once
    std::size_t malformedLines = 0;

    static ParsedBlocklist parse(std::string_view text);
    // The file we install: every name followed by "\n".
    QByteArray normalisedText() const;
};

// Whether a download may replace the installed table. A list is kept off when
// the download looks broken rather than changed: publishers' lists move by a
// few percent a day, so anything below is a fault somewhere between them and
// us, and the table we have protects better than what came.
struct BlocklistCheck {
    bool complete = true;           // the body ended where its framing said
    std::size_t names = 0;          // valid names read
    std::size_t malformedLines = 0; // lines that held no name
    // Names in the table installed now; none when nothing is installed.
    std::optional<std::size_t> previousNames;

    enum class Verdict { accept, truncated, empty, mostlyMalformed, shrank, tooManyNames };

    // The engine refuses a table past this many names, so we never install one.
    static constexpr std::size_t maxNames = 4'000'000;
    // A list that fell below a tenth of what we have lost its content on the
    // way; no real list drops nine names in ten between two days.
    static constexpr std::size_t shrinkDivisor = 10;

    Verdict verdict() const;
    static QString verdictText(Verdict verdict);
};

} // namespace halyard
