#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace halyard {

// Offered in the scope for the onboarding tour; nothing reads or changes it yet.
class TourProvider : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool seen READ seen NOTIFY changed)
    Q_PROPERTY(int step READ step NOTIFY changed)
public:
    // QML's instance is the one in the engine's provider scope (defined with
    // the other singletons' factories in ui/qml_singletons.cpp).
    static TourProvider *create(QQmlEngine *, QJSEngine *engine);

    // Takes its parent explicitly: a default constructor would let QML make
    // its own instance instead of asking create().
    explicit TourProvider(QObject *parent) : QObject(parent) {}
    bool seen() const { return false; }
    int step() const { return 0; }
signals:
    void changed();
};

} // namespace halyard
