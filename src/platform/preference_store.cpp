#include "platform/preference_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <chrono>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace halyard {

namespace {

// QSettings guards its file with a QLockFile, which creates the lock file and
// only then writes its owner into it; to take over a stale lock it first takes
// a second lock file beside it the same way. A process killed between creating
// either file and writing its owner leaves an empty one that Qt cannot tie to
// anyone, so every later write waits out Qt's stale-lock time (30 s) with the
// app frozen. A live owner fills its file within microseconds: one that is
// still empty, and still the same file, a moment later was left by the dead.
void removeAbandonedEmptyLocks(const QString &settingsFile)
{
    struct Candidate {
        QByteArray path;
        dev_t device;
        ino_t inode;
    };
    std::vector<Candidate> empty;
    for (const QString &suffix : {QStringLiteral(".lock.rmlock"), QStringLiteral(".lock")}) {
        const QByteArray path = QFile::encodeName(settingsFile + suffix);
        struct stat info {};
        if (::lstat(path.constData(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0)
            empty.push_back({path, info.st_dev, info.st_ino});
    }
    if (empty.empty())
        return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (const Candidate &c : empty) {
        struct stat info {};
        if (::lstat(c.path.constData(), &info) == 0 && info.st_dev == c.device && info.st_ino == c.inode &&
            info.st_size == 0)
            ::unlink(c.path.constData());
    }
}

} // namespace

SettingsPreferenceStore::SettingsPreferenceStore()
    : m_settings(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Halyard"),
                                             QStringLiteral("Halyard")))
{}

SettingsPreferenceStore::SettingsPreferenceStore(const QString &iniPath)
    : m_settings(std::make_unique<QSettings>(iniPath, QSettings::IniFormat))
{}

bool SettingsPreferenceStore::contains(const QString &key) const
{
    return m_settings->contains(key);
}

std::optional<bool> SettingsPreferenceStore::getBool(const QString &key) const
{
    const QVariant v = m_settings->value(key);
    if (!v.isValid())
        return std::nullopt;
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    // Read back from the file, a boolean is the text "true" or "false".
    const QString text = v.toString();
    if (text == QLatin1String("true"))
        return true;
    if (text == QLatin1String("false"))
        return false;
    return std::nullopt;
}

std::optional<QString> SettingsPreferenceStore::getString(const QString &key) const
{
    const QVariant v = m_settings->value(key);
    if (!v.isValid() || v.typeId() == QMetaType::QStringList)
        return std::nullopt;
    if (v.typeId() == QMetaType::Bool)
        return std::nullopt;
    return v.toString();
}

std::optional<QStringList> SettingsPreferenceStore::getStringList(const QString &key) const
{
    if (!m_settings->contains(key))
        return std::nullopt;
    const QVariant v = m_settings->value(key);
    if (!v.isValid())
        return QStringList(); // QSettings stores an empty list as an invalid value
    return v.toStringList();
}

QCoro::Task<void> SettingsPreferenceStore::setBool(QString key, bool value)
{
    return write(key, QVariant(value));
}

QCoro::Task<void> SettingsPreferenceStore::setString(QString key, QString value)
{
    return write(key, QVariant(value));
}

QCoro::Task<void> SettingsPreferenceStore::setStringList(QString key, QStringList value)
{
    return write(key, QVariant(value));
}

QCoro::Task<void> SettingsPreferenceStore::remove(QString key)
{
    m_settings->remove(key);
    flushOrThrow(key);
    co_return;
}

QCoro::Task<void> SettingsPreferenceStore::write(QString key, QVariant value)
{
    m_settings->setValue(key, value);
    flushOrThrow(key);
    co_return;
}

void SettingsPreferenceStore::flushOrThrow(const QString &key)
{
    // QSettings takes a lock file beside the settings file and waits for it
    // without end when that folder cannot exist (a path through a regular
    // file, for one). Make sure the folder is there before letting it try.
    const QString folder = QFileInfo(m_settings->fileName()).absolutePath();
    if (!QDir().mkpath(folder) || !QFileInfo(folder).isDir()) {
        throw StorageWriteError(
            QStringLiteral("could not store \"%1\": %2 is not a usable folder").arg(key, folder).toStdString());
    }
    removeAbandonedEmptyLocks(m_settings->fileName());
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError) {
        throw StorageWriteError(
            QStringLiteral("could not store \"%1\" in %2").arg(key, m_settings->fileName()).toStdString());
    }
}

} // namespace halyard
