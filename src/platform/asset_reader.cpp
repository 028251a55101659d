#include "platform/asset_reader.h"

#include <QFile>

namespace halyard {

QString AssetReader::resourcePath(const QString &assetPath)
{
    QString path = assetPath;
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    return QStringLiteral(":/") + path;
}

std::optional<QByteArray> AssetReader::read(const QString &assetPath) const
{
    QFile file(resourcePath(assetPath));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

bool AssetReader::exists(const QString &assetPath) const
{
    return QFile::exists(resourcePath(assetPath));
}

} // namespace halyard
