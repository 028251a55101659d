#pragma once

// A polkit policy file as the tests judge it: each action with its
// allow_active default and the annotations they check.

#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

namespace halyard::test {

struct PolicyAction {
    QString id;
    QString allowActive;
    QString execPath;   // org.freedesktop.policykit.exec.path
    QStringList owners; // org.freedesktop.policykit.owner, one identity each
};

inline QList<PolicyAction> policyActions(const QString &path, QString *error)
{
    QList<PolicyAction> actions;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read ") + path;
        return actions;
    }
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("action")) {
            actions.append(PolicyAction{xml.attributes().value(QLatin1String("id")).toString(), {}, {}, {}});
        } else if (actions.isEmpty()) {
            continue;
        } else if (xml.name() == QLatin1String("allow_active")) {
            actions.last().allowActive = xml.readElementText();
        } else if (xml.name() == QLatin1String("annotate")) {
            const auto key = xml.attributes().value(QLatin1String("key"));
            if (key == QLatin1String("org.freedesktop.policykit.exec.path"))
                actions.last().execPath = xml.readElementText();
            else if (key == QLatin1String("org.freedesktop.policykit.owner"))
                actions.last().owners += xml.readElementText().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        }
    }
    if (xml.hasError())
        *error = xml.errorString();
    return actions;
}

} // namespace halyard::test
