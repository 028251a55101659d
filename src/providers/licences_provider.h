#pragma once

#include "services/software_licences.h"

#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QJSEngine;
class QQmlEngine;

namespace halyard {

// The open-source licences screen's list: every library and font the app is
// built from, read once from the shipped catalogue. It never changes while
// the program runs.
class LicencesProvider : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QList<halyard::SoftwareLicence> licences READ licences CONSTANT)

public:
    // QML's instance is the one in the engine's provider scope (defined with
    // the other singletons' factories in ui/qml_singletons.cpp).
    static LicencesProvider *create(QQmlEngine *, QJSEngine *engine);

    explicit LicencesProvider(const AssetReader &assets, QObject *parent = nullptr);

    QList<SoftwareLicence> licences() const { return m_licences; }

private:
    QList<SoftwareLicence> m_licences;
};

} // namespace halyard
