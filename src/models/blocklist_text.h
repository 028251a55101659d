#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace halyard {

// The blocklist text format, one set of rules for the app that installs a
// list and the engine that reads it: a name one of them keeps, the other
// keeps too.
//
// Publishers write hosts files ("0.0.0.0 name [name...]") or one name per
// line, with "#" comments anywhere. A line that holds no name is malformed;
// names a hosts file maps for the machine itself (localhost and friends) are
// neither kept nor malformed.

// Lower case, trailing dot dropped, IDN in its ASCII form; empty when the text
// is not a host name a DNS query could carry.
std::string normalisedHostName(std::string_view text);

// The names of one line, normalised, the machine's own left out; false when
// the line is malformed. A blank or comment line is not malformed and has none.
bool blocklistLineNames(std::string_view line, std::vector<std::string> &names);

// Every name of `text` in order, to `take`, which returns false to stop; the
// number of malformed lines up to there.
template <typename Take> std::size_t forEachBlocklistName(std::string_view text, Take &&take)
{
    std::size_t malformed = 0;
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        names.clear();
        if (!blocklistLineNames(line, names))
            ++malformed;
        for (std::string &name : names)
            if (!take(std::move(name)))
                return malformed;
    }
    return malformed;
}

} // namespace halyard
