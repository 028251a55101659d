#include "services/parsed_blocklist.h"

#include <algorithm>

namespace halyard {

ParsedBlocklist ParsedBlocklist::parse(std::string_view text)
{
    ParsedBlocklist table;
    table.malformedLines = forEachBlocklistName(text, [&](std::string &&name) {
        table.names.push_back(std::move(name));
        return true;
    });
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
