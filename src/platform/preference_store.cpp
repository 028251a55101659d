#include "platform/preference_store.h"

#include <QDir>
#include <QFileInfo>

namespace halyard {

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
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError) {
        throw StorageWriteError(
            QStringLiteral("could not store \"%1\" in %2").arg(key, m_settings->fileName()).toStdString());
    }
}

} // namespace halyard
