#pragma once

#include <QCoroTask>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>
#include <stdexcept>

namespace halyard {

// Raised by a write's completion when the platform could not store the value.
class StorageWriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The per-user preference store: a flat map from text keys to booleans, texts
// and lists of texts. Reads are synchronous and see every earlier write; a
// write changes the in-memory value at once and its completion fails with
// StorageWriteError when the value could not be stored.
class PreferenceStore {
public:
    virtual ~PreferenceStore() = default;

    virtual bool contains(const QString &key) const = 0;
    virtual std::optional<bool> getBool(const QString &key) const = 0;
    virtual std::optional<QString> getString(const QString &key) const = 0;
    virtual std::optional<QStringList> getStringList(const QString &key) const = 0;

    virtual QCoro::Task<void> setBool(QString key, bool value) = 0;
    virtual QCoro::Task<void> setString(QString key, QString value) = 0;
    virtual QCoro::Task<void> setStringList(QString key, QStringList value) = 0;
    virtual QCoro::Task<void> remove(QString key) = 0;
};

// QSettings in the native format; by default the user's XDG config directory
// under organisation and application "Halyard".
class SettingsPreferenceStore : public PreferenceStore {
public:
    SettingsPreferenceStore();
    explicit SettingsPreferenceStore(const QString &iniPath);

    QString fileName() const { return m_settings->fileName(); }

    bool contains(const QString &key) const override;
    std::optional<bool> getBool(const QString &key) const override;
    std::optional<QString> getString(const QString &key) const override;
    std::optional<QStringList> getStringList(const QString &key) const override;

    QCoro::Task<void> setBool(QString key, bool value) override;
    QCoro::Task<void> setString(QString key, QString value) override;
    QCoro::Task<void> setStringList(QString key, QStringList value) override;
    QCoro::Task<void> remove(QString key) override;

private:
    // QSettings keeps every value typed in memory; the file only sees texts,
    // so a value written here is always read back in the kind it was written.
    QCoro::Task<void> write(QString key, QVariant value);
    void flushOrThrow(const QString &key);

    std::unique_ptr<QSettings> m_settings;
};

} // namespace halyard
