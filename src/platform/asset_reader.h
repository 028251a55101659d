#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace halyard {

// Reads the assets shipped inside the program (Qt resources under :/assets/).
// Paths are given as the catalogues name them, e.g. "assets/profiles/index.json".
class AssetReader {
public:
    virtual ~AssetReader() = default;
    virtual std::optional<QByteArray> read(const QString &assetPath) const;
    bool exists(const QString &assetPath) const;

    static QString resourcePath(const QString &assetPath);
};

} // namespace halyard
