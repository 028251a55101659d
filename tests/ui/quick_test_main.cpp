#include "ui/qml_registration.h"

#include <QObject>
#include <QQmlEngine>
#include <QtQuickTest>

// The app's QML module lives in resources under qrc:/qt/qml, which Qt 6.4
// does not search by default.
class Setup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        halyard::registerQmlTypes();
        engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(halyard_qml, Setup)
#include "quick_test_main.moc"
