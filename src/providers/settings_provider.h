#pragma once

#include "models/engine_state.h"
#include "services/storage_service.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QJSEngine;
class QQmlEngine;

namespace halyard {

enum class ThemeMode { system, light, dark };

QString themeModeName(ThemeMode mode);
// "light" and "dark" exactly; anything else follows the system.
ThemeMode themeModeFromName(const QString &name);

// The user's app-wide choices, read once from the store when built. Every
// setter changes memory, notifies, then writes — also when the value is the
// one already set. A failed write fails only the setter's completion.
class SettingsProvider : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString themeMode READ themeModeText NOTIFY changed)
    Q_PROPERTY(QString failureMode READ failureModeText NOTIFY changed)
    Q_PROPERTY(bool autoStart READ autoStart NOTIFY changed)
    Q_PROPERTY(bool autoProfile READ autoProfile NOTIFY changed)
    Q_PROPERTY(bool detailedLog READ detailedLog NOTIFY changed)
    Q_PROPERTY(bool termsAccepted READ termsAccepted NOTIFY changed)

public:
    // QML's instance is the one in the engine's provider scope (defined with
    // the other singletons' factories in ui/qml_singletons.cpp).
    static SettingsProvider *create(QQmlEngine *, QJSEngine *engine);

    // The terms the user must have accepted to pass the consent screen.
    static constexpr const char *kTermsVersion = "2026-09-02";

    explicit SettingsProvider(std::shared_ptr<StorageService> storage, QObject *parent = nullptr);

    ThemeMode themeMode() const { return m_themeMode; }
    FailureMode failureMode() const { return m_failureMode; }
    bool autoStart() const { return m_autoStart; }
    bool autoProfile() const { return m_autoProfile; }
    bool detailedLog() const { return m_detailedLog; }
    QString acceptedTermsVersion() const { return m_acceptedTerms; }
    bool termsAccepted() const { return m_acceptedTerms == QLatin1String(kTermsVersion); }

    QCoro::Task<void> setThemeMode(ThemeMode mode);
    QCoro::Task<void> setFailureMode(FailureMode mode);
    QCoro::Task<void> setAutoStart(bool value);
    QCoro::Task<void> setAutoProfile(bool value);
    QCoro::Task<void> setDetailedLog(bool value);
    // Does nothing (no notification, no write) when already accepted.
    QCoro::Task<void> acceptTerms();
    // For QML: accepts at once in memory; the write finishes later, and a
    // failed one leaves the terms accepted for this run only.
    Q_INVOKABLE void requestAcceptTerms();
    Q_INVOKABLE void requestAutoProfile(bool value);
    // For QML, by the stored names: "system", "light" or "dark"; "fail_open"
    // or "fail_closed". Another name is refused with a warning and changes
    // nothing, rather than silently becoming a default.
    Q_INVOKABLE void requestThemeMode(const QString &mode);
    Q_INVOKABLE void requestFailureMode(const QString &mode);
    Q_INVOKABLE void requestAutoStart(bool value);
    Q_INVOKABLE void requestDetailedLog(bool value);

    QString themeModeText() const { return themeModeName(m_themeMode); }
    QString failureModeText() const { return failureModeId(m_failureMode); }

signals:
    void changed();

private:
    QCoro::Task<void> storeBool(const char *key, bool value);

    std::shared_ptr<StorageService> m_storage;
    ThemeMode m_themeMode = ThemeMode::system;
    FailureMode m_failureMode = FailureMode::failOpen;
    bool m_autoStart = false;
    bool m_autoProfile = true;
    bool m_detailedLog = false;
    QString m_acceptedTerms;
};

} // namespace halyard
