#include "services/software_licences.h"

#include "models/json_read.h"
#include "platform/log_categories.h"

namespace halyard::software_licences {
namespace {

using Json = nlohmann::ordered_json;

// Whether `name` stands for `family`: the same, or its start up to a word
// boundary, so "Noto Sans" covers "Noto Sans Arabic" but not "Noto Sansation".
bool familyCovers(const QString &name, const QString &family)
{
    return family == name || (family.startsWith(name) && family.at(name.size()) == QLatin1Char(' '));
}

template <typename Covers>
const SoftwareLicence *longestMatch(const std::vector<SoftwareLicence> &licences, QStringList SoftwareLicence::*names,
                                    Covers covers)
{
    const SoftwareLicence *best = nullptr;
    qsizetype bestLength = 0;
    for (const SoftwareLicence &licence : licences) {
        for (const QString &name : licence.*names) {
            if (!name.isEmpty() && name.size() > bestLength && covers(name)) {
                best = &licence;
                bestLength = name.size();
            }
        }
    }
    return best;
}

} // namespace

std::vector<SoftwareLicence> read(const AssetReader &assets)
{
    const auto index = assets.read(QString::fromLatin1(kIndexAsset));
    if (!index)
        return {};
    const Json root = Json::parse(index->constBegin(), index->constEnd(), nullptr, false);
    if (root.is_discarded() || !root.is_object())
        return {};
    const auto listIt = root.find("licences");
    if (listIt == root.end() || !listIt->is_array())
        return {};

    std::vector<SoftwareLicence> licences;
    try {
        for (const auto &element : *listIt) {
            SoftwareLicence licence;
            const auto id = json_read::text(element, "id");
            if (!id || id->isEmpty())
                return {};
            licence.id = *id;
            licence.kind = json_read::text(element, "kind").value_or(QStringLiteral("library"));
            licence.name = json_read::text(element, "name").value_or(licence.id);
            licence.licenceName = json_read::text(element, "licence").value_or(QString());
            licence.homepage = json_read::text(element, "homepage").value_or(QString());
            licence.sonamePrefixes = json_read::textList(element, "sonames").value_or(QStringList());
            licence.fontFamilies = json_read::textList(element, "families").value_or(QStringList());

            QStringList parts;
            bool complete = true;
            for (const QString &file : json_read::textList(element, "texts").value_or(QStringList())) {
                const auto part = assets.read(QString::fromLatin1(kFolder) + file);
                if (!part) {
                    qCWarning(lcStorage, "the licence text %s of %s is missing", qPrintable(file),
                              qPrintable(licence.id));
                    complete = false;
                    break;
                }
                parts << QString::fromUtf8(*part).trimmed();
            }
            if (!complete)
                continue;
            // Two blank lines set the notice apart from the licence it names.
            licence.text = parts.join(QStringLiteral("\n\n\n"));
            licences.push_back(std::move(licence));
        }
    } catch (const JsonShapeError &) {
        return {};
    }
    return licences;
}

const SoftwareLicence *forLibrary(const std::vector<SoftwareLicence> &licences, const QString &soname)
{
    return longestMatch(licences, &SoftwareLicence::sonamePrefixes,
                        [&](const QString &prefix) { return soname.startsWith(prefix); });
}

const SoftwareLicence *forFontFamily(const std::vector<SoftwareLicence> &licences, const QString &family)
{
    return longestMatch(licences, &SoftwareLicence::fontFamilies,
                        [&](const QString &name) { return familyCovers(name, family); });
}

} // namespace halyard::software_licences
