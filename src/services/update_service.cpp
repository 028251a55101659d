#include "services/update_service.h"

#include "models/local_time.h"

#include <QDir>
#include <QFileInfo>

#include <stdexcept>

namespace halyard {

UpdateService::UpdateService(std::shared_ptr<StorageService> storage, DistributionEndpoint endpoint,
                             DirectoryLookup applicationSupportDirectory)
    : m_storage(std::move(storage)), m_endpoint(std::move(endpoint)),
      m_supportDirectory(std::move(applicationSupportDirectory))
{}

TextMap UpdateService::installedVersions() const
{
    TextMap versions;
    const auto stored = m_storage->getJson(StorageKeys::blocklistVersions);
    if (!stored)
        return versions;
    for (const auto &[id, value] : stored->items()) {
        versions[QString::fromStdString(id)] =
            value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString::fromStdString(value.dump());
    }
    return versions;
}

std::optional<QDateTime> UpdateService::lastChecked() const
{
    const auto parsed = LocalTime::parse(m_storage->getString(StorageKeys::blocklistCheckedAt));
    if (!parsed)
        return std::nullopt;
    return parsed->dateTime;
}

std::optional<Json> UpdateService::customList() const
{
    return m_storage->getJson(StorageKeys::customList);
}

bool UpdateService::isSafeTableId(const QString &id)
{
    return !id.isEmpty() && !id.contains(QLatin1Char('/')) && !id.contains(QLatin1Char('\\')) &&
           !id.contains(QStringLiteral("..")) && !id.contains(QChar(0));
}

QString UpdateService::tableDirectory() const
{
    const QString root = m_supportDirectory ? m_supportDirectory() : QString();
    // An empty answer would put the folder at the file system's root.
    if (root.isEmpty())
        throw std::runtime_error("no application-support directory to hold blocklist tables");
    const QString directory = QDir::cleanPath(QDir(root).absolutePath() + QStringLiteral("/blocklists"));
    if (!QDir().mkpath(directory) || !QFileInfo(directory).isDir())
        throw std::runtime_error(
            QStringLiteral("could not make the blocklist table folder %1").arg(directory).toStdString());
    return directory;
}

QCoro::Task<TextMap> UpdateService::installedTables() const
{
    TextMap tables;
    if (!m_endpoint.updatesEnabled && !customList())
        co_return tables;

    const QString directory = tableDirectory();
    const auto tableFile = [&](const QString &id) -> std::optional<QString> {
        if (!isSafeTableId(id))
            return std::nullopt;
        const QString path = QDir::cleanPath(directory + QLatin1Char('/') + id + QStringLiteral(".bin"));
        // Belt and braces: whatever the id, the file must sit in the folder.
        if (QFileInfo(path).absolutePath() != directory || !QFileInfo::exists(path))
            return std::nullopt;
        return path;
    };
    for (const auto &[id, version] : installedVersions()) {
        Q_UNUSED(version)
        if (const auto path = tableFile(id))
            tables[id] = *path;
    }
    if (const auto path = tableFile(QStringLiteral("custom")))
        tables[QStringLiteral("custom")] = *path;
    co_return tables;
}

} // namespace halyard
