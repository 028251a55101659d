#pragma once

#include "platform/asset_reader.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <vector>

namespace halyard {

// One piece of software the program is built from, with the licence it is
// used under: a library the programs link or a font the UI draws with.
struct SoftwareLicence {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    // A proper name, shown as it is in every language.
    Q_PROPERTY(QString name MEMBER name)
    // "library" or "font".
    Q_PROPERTY(QString kind MEMBER kind)
    // The licence's own name, never translated ("GNU LGPL 3.0").
    Q_PROPERTY(QString licenceName MEMBER licenceName)
    Q_PROPERTY(QString homepage MEMBER homepage)
    // The notices and the full licence text, as shipped.
    Q_PROPERTY(QString text MEMBER text)

public:
    QString id;
    QString name;
    QString kind;
    QString licenceName;
    QString homepage;
    QString text;
    // What stands for it in a build: the start of a linked library's soname
    // ("libQt6", "libssl.so") or a font family name ("Noto Sans"), which also
    // covers the families that extend it by a word ("Noto Sans Arabic").
    QStringList sonamePrefixes;
    QStringList fontFamilies;
};

// The catalogue shipped as "assets/licences/index.json", each entry's text
// put together from the files it names beside it. A catalogue that is not
// JSON, or holds a value of the wrong type, reads as an empty list; an entry
// whose text file is missing is left out (and logged), so it shows up as
// uncovered rather than as a page with half a licence.
namespace software_licences {

inline constexpr const char *kIndexAsset = "assets/licences/index.json";
inline constexpr const char *kFolder = "assets/licences/";

std::vector<SoftwareLicence> read(const AssetReader &assets);

// The entry that covers a linked library's soname ("libQt6Core.so.6"), or a
// font family ("Noto Sans CJK SC"): the one with the longest matching name,
// so a specific entry wins over a general one. Null when none does.
const SoftwareLicence *forLibrary(const std::vector<SoftwareLicence> &licences, const QString &soname);
const SoftwareLicence *forFontFamily(const std::vector<SoftwareLicence> &licences, const QString &family);

} // namespace software_licences
} // namespace halyard
