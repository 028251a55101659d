#include "main.h"
#include "platform/preference_store.h"
#include "ui/ui_engine.h"

#include <QObject>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QtQuickTest>

// Each test file's QML engine is attached to one app library instance, so
// the singletons (localizer, appearance, holders) answer as they do in the app.
class Setup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable()
    {
        m_app = std::make_unique<halyard::UiEngine>(QStringLiteral("halyard"));
        m_app->registerPreferenceStore(
            std::make_shared<halyard::SettingsPreferenceStore>(m_dir.filePath(QStringLiteral("prefs.conf"))));
        m_app->run(halyard::halyardMain);
        m_app->localizer()->changeLanguage(QStringLiteral("en"));
    }

    void cleanupTestCase() { m_app.reset(); }

    void qmlEngineAvailable(QQmlEngine *engine)
    {
        // The app's QML module lives under qrc:/qt/qml, which Qt 6.4 does not search by default.
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine->setProperty("halyardUiEngine", QVariant::fromValue(static_cast<QObject *>(m_app.get())));
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<halyard::UiEngine> m_app;
};

QUICK_TEST_MAIN_WITH_SETUP(halyard_qml, Setup)
#include "quick_test_main.moc"
