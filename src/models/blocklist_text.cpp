/*
 * Turns blocklist lines into host names in one canonical spelling, so that equal names compare
 * equal as plain strings. blocklistLineNames() strips the comment, splits the rest on blanks, and
 * passes each candidate through normalisedHostName(), whose empty result means "not a name". Only
 * a normalised name is compared with the machine's own names, so that check needs no case
 * handling.
 */
#include "models/blocklist_text.h"

#include <QHostAddress>
#include <QString>
#include <QUrl>

namespace halyard {
namespace {

bool isNameByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Names a hosts file maps for the machine itself, never to block.
bool isLocalName(std::string_view name)
{
    return name == "localhost" || name == "localhost.localdomain" || name == "local" || name == "broadcasthost" ||
           name == "0.0.0.0" || name.substr(0, 4) == "ip6-";
}

std::string_view trim(std::string_view text)
{
    // The carriage return counts as a blank, so lines ending in CR LF give the same names as lines
    // ending in LF.
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

} // namespace

std::string normalisedHostName(std::string_view text)
{
    std::string name(trim(text));
    bool ascii = true;
    for (char &c : name) {
        if (static_cast<unsigned char>(c) >= 0x80)
            ascii = false;
        else if (c >= 'A' && c <= 'Z')
            c = char(c + 32);
    }
    if (!ascii) {
        // The conversion comes before the length and character checks, because those apply to the
        // ASCII form; a failed conversion gives empty text and is rejected below.
        const QByteArray ace = QUrl::toAce(QString::fromUtf8(name.data(), qsizetype(name.size())));
        name.assign(ace.constData(), std::size_t(ace.size()));
    }
    // Only one trailing dot is dropped: "example.com." becomes "example.com", while
    // "example.com.." keeps a dot and fails on its empty last label.
    if (!name.empty() && name.back() == '.')
        name.pop_back();
    if (name.empty() || name.size() > 253)
        return {};
    std::size_t label = 0;
    for (char c : name) {
        if (c == '.') {
            if (label == 0)
                return {};
            label = 0;
            continue;
        }
        // Counts the label's length as it goes: the 64th byte without a dot rejects the whole
        // name.
        if (!isNameByte(c) || ++label > 63)
            return {};
    }
    return label == 0 ? std::string() : name;
}

bool blocklistLineNames(std::string_view line, std::vector<std::string> &names)
{
    if (const auto hash = line.find('#'); hash != std::string_view::npos)
        line = line.substr(0, hash);
    line = trim(line);
    if (line.empty())
        return true;

    // Split on blanks: an address followed by names, or a lone name.
    std::vector<std::string_view> tokens;
    std::size_t at = 0;
    while (at < line.size()) {
        const auto from = line.find_first_not_of(" \t", at);
        if (from == std::string_view::npos)
            break;
        auto to = line.find_first_of(" \t", from);
        if (to == std::string_view::npos)
            to = line.size();
        tokens.push_back(line.substr(from, to - from));
        at = to;
    }
    std::size_t first = 0;
    if (tokens.size() > 1) {
        if (QHostAddress(QString::fromLatin1(tokens[0].data(), qsizetype(tokens[0].size()))).isNull())
            return false;
        first = 1;
    }
    // One valid name is enough for the line to be good, even a local one that is not kept; invalid
    // names beside it are skipped.
    bool good = false;
    for (std::size_t i = first; i < tokens.size(); ++i) {
        std::string name = normalisedHostName(tokens[i]);
        if (name.empty())
            continue;
        good = true;
        if (!isLocalName(name))
            names.push_back(std::move(name));
    }
    return good;
}

} // namespace halyard
