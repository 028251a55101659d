#include "providers/settings_provider.h"

#include "platform/detached_task.h"
#include "platform/log_categories.h"

namespace halyard {

QString themeModeName(ThemeMode mode)
{
    switch (mode) {
    case ThemeMode::light: return QStringLiteral("light");
    case ThemeMode::dark: return QStringLiteral("dark");
    case ThemeMode::system: break;
    }
    return QStringLiteral("system");
}

ThemeMode themeModeFromName(const QString &name)
{
    if (name == QLatin1String("light"))
        return ThemeMode::light;
    if (name == QLatin1String("dark"))
        return ThemeMode::dark;
    return ThemeMode::system;
}

SettingsProvider::SettingsProvider(std::shared_ptr<StorageService> storage, QObject *parent)
    : QObject(parent), m_storage(std::move(storage))
{
    m_themeMode = themeModeFromName(m_storage->getString(StorageKeys::themeMode));
    m_failureMode = failureModeFromId(m_storage->getString(StorageKeys::failureMode));
    m_autoStart = m_storage->getBool(StorageKeys::autoStart, false);
    m_autoProfile = m_storage->getBool(StorageKeys::autoProfile, true);
    m_detailedLog = m_storage->getBool(StorageKeys::detailedLog, false);
    m_acceptedTerms = m_storage->getString(StorageKeys::acceptedTermsVersion);
}

QCoro::Task<void> SettingsProvider::setThemeMode(ThemeMode mode)
{
    m_themeMode = mode;
    emit changed();
    co_await m_storage->setString(StorageKeys::themeMode, themeModeName(mode));
}

QCoro::Task<void> SettingsProvider::setFailureMode(FailureMode mode)
{
    m_failureMode = mode;
    emit changed();
    co_await m_storage->setString(StorageKeys::failureMode, failureModeId(mode));
}

QCoro::Task<void> SettingsProvider::setAutoStart(bool value)
{
    m_autoStart = value;
    return storeBool(StorageKeys::autoStart, value);
}

QCoro::Task<void> SettingsProvider::setAutoProfile(bool value)
{
    m_autoProfile = value;
    return storeBool(StorageKeys::autoProfile, value);
}

QCoro::Task<void> SettingsProvider::setDetailedLog(bool value)
{
    m_detailedLog = value;
    return storeBool(StorageKeys::detailedLog, value);
}

QCoro::Task<void> SettingsProvider::storeBool(const char *key, bool value)
{
    emit changed();
    co_await m_storage->setBool(QString::fromLatin1(key), value);
}

QCoro::Task<void> SettingsProvider::acceptTerms()
{
    if (termsAccepted())
        co_return;
    m_acceptedTerms = QString::fromLatin1(kTermsVersion);
    emit changed();
    co_await m_storage->setString(StorageKeys::acceptedTermsVersion, m_acceptedTerms);
}

void SettingsProvider::requestAutoProfile(bool value)
{
    startDetached(setAutoProfile(value), lcStorage, "the automatic profile switch could not be stored");
}

void SettingsProvider::requestThemeMode(const QString &mode)
{
    if (mode != themeModeName(ThemeMode::system) && mode != themeModeName(ThemeMode::light) &&
        mode != themeModeName(ThemeMode::dark)) {
        qCWarning(lcUi, "an unknown theme mode was asked for: %s", qPrintable(mode));
        return;
    }
    startDetached(setThemeMode(themeModeFromName(mode)), lcStorage, "the theme mode could not be stored");
}

void SettingsProvider::requestFailureMode(const QString &mode)
{
    if (mode != failureModeId(FailureMode::failOpen) && mode != failureModeId(FailureMode::failClosed)) {
        qCWarning(lcUi, "an unknown failure mode was asked for: %s", qPrintable(mode));
        return;
    }
    startDetached(setFailureMode(failureModeFromId(mode)), lcStorage, "the failure mode could not be stored");
}

void SettingsProvider::requestAutoStart(bool value)
{
    startDetached(setAutoStart(value), lcStorage, "the auto-start switch could not be stored");
}

void SettingsProvider::requestDetailedLog(bool value)
{
    startDetached(setDetailedLog(value), lcStorage, "the detailed log switch could not be stored");
}

void SettingsProvider::requestAcceptTerms()
{
    startDetached(acceptTerms(), lcStorage, "the accepted terms could not be stored");
}

} // namespace halyard
