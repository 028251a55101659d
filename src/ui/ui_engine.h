#pragma once

#include "platform/binary_messenger.h"
#include "platform/desktop_services.h"
#include "platform/localizer.h"
#include "platform/preference_store.h"
#include "services/app_services.h"
#include "ui/bootstrap_controller.h"

#include <QObject>
#include <QQmlEngine>
#include <QUrl>

#include <memory>

namespace halyard {

// The embedded UI engine: one QML engine, the messenger the host talks over,
// and the platform adapters the host registers before run().
class UiEngine : public QObject {
    Q_OBJECT
public:
    explicit UiEngine(const QString &name, QObject *parent = nullptr);
    ~UiEngine() override;

    QString name() const { return objectName(); }
    QQmlEngine &qmlEngine() { return *m_qml; }
    // The host's end of the channels, and the app library's end.
    LocalBinaryMessenger &messenger() { return *m_messenger; }
    LocalBinaryMessenger &appMessenger() { return *m_appMessenger; }

    void registerPreferenceStore(std::shared_ptr<PreferenceStore> store) { m_preferences = std::move(store); }
    void registerDesktopServices(std::shared_ptr<DesktopServices> desktop) { m_desktop = std::move(desktop); }
    // Tests replace the start-up loads; production leaves them to the services.
    void setBootEnvironment(BootEnvironment environment)
    {
        m_bootOverride = std::move(environment);
        m_hasBootOverride = true;
    }

    std::shared_ptr<PreferenceStore> preferences() const { return m_preferences; }
    std::shared_ptr<DesktopServices> desktop() const { return m_desktop; }

    // The app library's entry point (halyardMain): what run() hands
    // this engine to. Passed in rather than named here, so the UI layer does
    // not depend on the entry point that sets it up.
    using EntryPoint = void (*)(UiEngine &engine);
    // Runs the entry point. Call once.
    void run(EntryPoint entry);

    // The app library's root view: the localisation wrapper around the bootstrap.
    static QUrl rootUrl();

    Localizer *localizer() const { return m_localizer.get(); }
    BootstrapController *bootstrap() const { return m_bootstrap.get(); }

    static UiEngine *of(QJSEngine *engine);

    // For the entry point: what boot starts from, and the two objects it hands back.
    BootEnvironment bootEnvironment() const;
    void setLocalizer(std::unique_ptr<Localizer> localizer) { m_localizer = std::move(localizer); }
    void setBootstrap(std::unique_ptr<BootstrapController> bootstrap) { m_bootstrap = std::move(bootstrap); }

private:
    std::unique_ptr<LocalBinaryMessenger> m_messenger;
    std::unique_ptr<LocalBinaryMessenger> m_appMessenger;
    std::shared_ptr<PreferenceStore> m_preferences;
    std::shared_ptr<DesktopServices> m_desktop;
    BootEnvironment m_bootOverride;
    bool m_hasBootOverride = false;
    std::unique_ptr<Localizer> m_localizer;
    std::unique_ptr<BootstrapController> m_bootstrap;
    // Declared last so the QML engine, and every object it made, goes first.
    std::unique_ptr<QQmlEngine> m_qml;
};

} // namespace halyard
