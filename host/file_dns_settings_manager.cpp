#include "file_dns_settings_manager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace halyard::host {
namespace {

using Json = nlohmann::ordered_json;
const QString kDomain = QStringLiteral("HalyardDnsConfiguration");
constexpr qint64 kReadFailed = 1;
constexpr qint64 kWriteFailed = 2;
constexpr qint64 kRemoveFailed = 3;
constexpr qint64 kMaxFileSize = 64 * 1024;

DnsSettingsError fileError(const QFileDevice &file, const QString &what, qint64 code)
{
    return {QStringLiteral("%1 %2: %3").arg(what, file.fileName(), file.errorString()), kDomain, code};
}

} // namespace

FileDnsSettingsManager::FileDnsSettingsManager(QString path) : m_path(std::move(path)) {}

QString FileDnsSettingsManager::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Halyard/dns-configuration.json");
}

QCoro::Task<std::optional<DnsSettingsError>> FileDnsSettingsManager::load()
{
    m_installed = false;
    m_doh.reset();
    m_description.clear();
    if (!QFileInfo::exists(m_path))
        co_return std::nullopt;
    // Only a regular file, opened without blocking: a FIFO or a device where
    // the configuration belongs would otherwise hang the reader for good.
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        co_return DnsSettingsError{
            QStringLiteral("could not read %1: %2").arg(m_path, QString::fromLocal8Bit(strerror(errno))), kDomain,
            kReadFailed};
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        co_return DnsSettingsError{QStringLiteral("could not read %1: not a regular file").arg(m_path), kDomain,
                                   kReadFailed};
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        co_return fileError(file, QStringLiteral("could not read"), kReadFailed);
    }
    // Whatever is in the file, a configuration of some kind is saved.
    m_installed = true;
    const QByteArray bytes = file.read(kMaxFileSize + 1);
    const Json json =
        bytes.size() > kMaxFileSize ? Json() : Json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (!json.is_object())
        co_return std::nullopt;
    if (auto d = json.find("description"); d != json.end() && d->is_string())
        m_description = QString::fromStdString(d->get<std::string>());
    const auto kind = json.find("kind");
    const auto url = json.find("server_url");
    if (kind == json.end() || *kind != "doh" || url == json.end() || !url->is_string())
        co_return std::nullopt;
    DohSettings doh;
    doh.serverUrl = QString::fromStdString(url->get<std::string>());
    if (auto servers = json.find("servers"); servers != json.end() && servers->is_array())
        for (const auto &s : *servers)
            if (s.is_string())
                doh.servers << QString::fromStdString(s.get<std::string>());
    if (auto host = json.find("dot_host"); host != json.end() && host->is_string())
        doh.dotHost = QString::fromStdString(host->get<std::string>());
    if (auto engine = json.find("through_engine"); engine != json.end() && engine->is_boolean())
        doh.throughEngine = engine->get<bool>();
    m_doh = doh;
    co_return std::nullopt;
}

void FileDnsSettingsManager::setDohSettings(const DohSettings &settings)
{
    m_doh = settings;
    m_installed = true;
}

QCoro::Task<std::optional<DnsSettingsError>> FileDnsSettingsManager::save()
{
    Json json = Json::object();
    json["kind"] = m_doh ? "doh" : "none";
    if (m_doh) {
        json["server_url"] = m_doh->serverUrl.toStdString();
        Json servers = Json::array();
        for (const QString &s : m_doh->servers)
            servers.push_back(s.toStdString());
        json["servers"] = servers;
        // Only for a server named by its DoT host: files of catalogue
        // resolvers stay as they always were.
        if (!m_doh->dotHost.isEmpty())
            json["dot_host"] = m_doh->dotHost.toStdString();
        if (m_doh->throughEngine)
            json["through_engine"] = true;
    }
    json["description"] = m_description.toStdString();
    json["on_demand_rules"] = Json::array();

    QDir().mkpath(QFileInfo(m_path).absolutePath());
    // Temporary file, flush, rename: a crash never leaves half a configuration.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        co_return fileError(file, QStringLiteral("could not write"), kWriteFailed);
    const std::string text = json.dump(2) + "\n";
    file.write(text.data(), qint64(text.size()));
    if (!file.commit())
        co_return fileError(file, QStringLiteral("could not write"), kWriteFailed);
    m_installed = true;
    co_return std::nullopt;
}

QCoro::Task<std::optional<DnsSettingsError>> FileDnsSettingsManager::remove()
{
    QFile file(m_path);
    if (file.exists() && !file.remove())
        co_return fileError(file, QStringLiteral("could not remove"), kRemoveFailed);
    m_installed = false;
    m_doh.reset();
    m_description.clear();
    co_return std::nullopt;
}

} // namespace halyard::host
