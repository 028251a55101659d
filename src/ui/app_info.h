#pragma once

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace halyard {

// The facts about this build that screens show: its version and build number
// (from the project's CMake version, never a literal in QML), its maker, and
// the languages the interface is offered in with the names they go by.
class AppInfo : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // "1.0.0"
    Q_PROPERTY(QString version READ version CONSTANT)
    // "1.0.0 (8)"
    Q_PROPERTY(QString versionWithBuild READ versionWithBuild CONSTANT)
    Q_PROPERTY(QString makerName READ makerName CONSTANT)
    // In the order the language list shows them.
    Q_PROPERTY(QStringList languageCodes READ languageCodes CONSTANT)

public:
    using QObject::QObject;

    static QString version();
    static QString buildNumber();
    static QString versionWithBuild();
    static QString makerName();
    static QStringList languageCodes();
    // The language's own name ("de" → "Deutsch"); a language not offered
    // answers its code in its current form.
    Q_INVOKABLE static QString languageLabel(const QString &code);
};

} // namespace halyard
