#pragma once

// polkitd on a private bus: tests/support/polkitd_template.py under
// python3-dbusmock, knowing the actions of the policy files Halyard ships and
// asking, as polkitd does, whether the caller may ask at all. Users define
// HALYARD_POLKITD_TEMPLATE and HALYARD_ENGINE_POLICY (the source paths).

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QStringList>

namespace halyard::test {

// The arguments after "-m dbusmock --system" for PrivateBus::startMock.
// `users` names users as the stand-in's machine knows them (the engine's
// user, which this machine may not have); `log`, when given, is where it
// notes every call.
inline QStringList polkitStandIn(const QMap<QString, uint> &users = {}, const QString &log = {})
{
    QJsonObject known;
    for (auto it = users.cbegin(); it != users.cend(); ++it)
        known.insert(it.key(), qint64(it.value()));
    const QJsonObject parameters{
        {QStringLiteral("policies"), QJsonArray{QStringLiteral(HALYARD_ENGINE_POLICY)}},
        {QStringLiteral("users"), known},
    };
    QStringList arguments{QStringLiteral("-t"), QStringLiteral(HALYARD_POLKITD_TEMPLATE), QStringLiteral("-p"),
                          QString::fromUtf8(QJsonDocument(parameters).toJson(QJsonDocument::Compact))};
    if (!log.isEmpty())
        arguments << QStringLiteral("-l") << log;
    return arguments;
}

} // namespace halyard::test
