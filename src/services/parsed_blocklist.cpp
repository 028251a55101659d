#include "services/parsed_blocklist.h"

#include <QHostAddress>
#include <QUrl>

#include <algorithm>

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
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::vector<std::string_view> tokens(std::string_view line)
{
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < line.size()) {
        const auto from = line.find_first_not_of(" \t", at);
        if (from == std::string_view::npos)
            break;
        auto to = line.find_first_of(" \t", from);
        if (to == std::string_view::npos)
            to = line.size();
        out.push_back(line.substr(from, to - from));
        at = to;
    }
    return out;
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
        const QByteArray ace = QUrl::toAce(QString::fromUtf8(name.data(), qsizetype(name.size())));
        name.assign(ace.constData(), std::size_t(ace.size()));
    }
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
        if (!isNameByte(c) || ++label > 63)
            return {};
    }
    return label == 0 ? std::string() : name;
}

ParsedBlocklist ParsedBlocklist::parse(std::string_view text)
{
    ParsedBlocklist table;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (const auto hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);
        line = trim(line);
        if (line.empty())
            continue;

        // An address followed by names, or a lone name.
        const auto parts = tokens(line);
        std::size_t first = 0;
        if (parts.size() > 1) {
            if (QHostAddress(QString::fromLatin1(parts[0].data(), qsizetype(parts[0].size()))).isNull()) {
                ++table.malformedLines;
                continue;
            }
            first = 1;
        }
        bool good = false;
        for (std::size_t i = first; i < parts.size(); ++i) {
            std::string name = normalisedHostName(parts[i]);
            if (name.empty())
                continue;
            good = true;
            if (isLocalName(name))
                continue;
            table.names.push_back(std::move(name));
        }
        if (!good)
            ++table.malformedLines;
    }
    // Sorted and unique: a name listed twice counts once, and the file we
    // write is the same whatever order the publisher served.
    std::sort(table.names.begin(), table.names.end());
    table.names.erase(std::unique(table.names.begin(), table.names.end()), table.names.end());
    return table;
}

QByteArray ParsedBlocklist::normalisedText() const
{
    qsizetype size = 0;
    for (const auto &name : names)
        size += qsizetype(name.size()) + 1;
    QByteArray text;
    text.reserve(size);
    for (const auto &name : names) {
        text.append(name.data(), qsizetype(name.size()));
        text.append('\n');
    }
    return text;
}

BlocklistCheck::Verdict BlocklistCheck::verdict() const
{
    // In order of how sure we are that the bytes are not the list.
    if (!complete)
        return Verdict::truncated;
    if (names == 0)
        return Verdict::empty;
    if (malformedLines > names)
        return Verdict::mostlyMalformed;
    if (names > maxNames)
        return Verdict::tooManyNames;
    if (previousNames && names < *previousNames / shrinkDivisor)
        return Verdict::shrank;
    return Verdict::accept;
}

QString BlocklistCheck::verdictText(Verdict verdict)
{
    switch (verdict) {
    case Verdict::accept: return {};
    case Verdict::truncated: return QStringLiteral("the download was cut short");
    case Verdict::empty: return QStringLiteral("the download holds no names");
    case Verdict::mostlyMalformed: return QStringLiteral("most lines of the download are not names");
    case Verdict::shrank: return QStringLiteral("the download has under a tenth of the installed table's names");
    case Verdict::tooManyNames: return QStringLiteral("the download has more names than a table may hold");
    }
    return {};
}

} // namespace halyard
