#pragma once

#include "platform/asset_reader.h"

#include <QHash>

namespace halyard::test {

// Assets held in memory, for catalogues a test writes itself. A path that
// was not put is missing, as a file left out of the program would be.
class MemoryAssets : public AssetReader {
public:
    MemoryAssets &put(const QString &path, const QByteArray &content)
    {
        m_files.insert(path, content);
        return *this;
    }

    std::optional<QByteArray> read(const QString &assetPath) const override
    {
        const auto it = m_files.constFind(assetPath);
        if (it == m_files.constEnd())
            return std::nullopt;
        return *it;
    }

private:
    QHash<QString, QByteArray> m_files;
};

} // namespace halyard::test
