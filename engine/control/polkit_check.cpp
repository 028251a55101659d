#include "polkit_check.h"

#include <QCoroDBusPendingCall>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QMap>

namespace halyard::engine {
namespace {

using Details = QMap<QString, QString>;

// CheckAuthorization's flag that lets polkit ask the user for a password.
constexpr uint kAllowUserInteraction = 0x1;

// (sa{sv}): the map's values are variants already, so the name goes in as the
// string itself. Wrapped in a QDBusVariant it would travel as a variant inside
// the variant, which polkitd refuses ("Value for key `name' found but is of
// type v") and so never answers at all.
QDBusArgument subjectOf(const QString &sender)
{
    QDBusArgument subject;
    subject.beginStructure();
    subject << QStringLiteral("system-bus-name") << QVariantMap{{QStringLiteral("name"), sender}};
    subject.endStructure();
    return subject;
}

} // namespace

QCoro::Task<Authorization> checkAuthorization(QDBusConnection bus, PolkitQuestion question, QString *why)
{
    static const QMetaType detailsType = qDBusRegisterMetaType<Details>();
    Q_UNUSED(detailsType);

    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.PolicyKit1"), QStringLiteral("/org/freedesktop/PolicyKit1/Authority"),
        QStringLiteral("org.freedesktop.PolicyKit1.Authority"), QStringLiteral("CheckAuthorization"));
    call.setArguments({QVariant::fromValue(subjectOf(question.sender)), question.actionId,
                       QVariant::fromValue(Details{}), question.interactive ? kAllowUserInteraction : 0u, QString()});
    QDBusPendingCall pending = bus.asyncCall(call, int(question.timeout.count()));
    const QDBusMessage reply = co_await pending;

    const auto unavailable = [why](const QString &text) {
        if (why)
            *why = text;
        return Authorization::unavailable;
    };
    if (reply.type() != QDBusMessage::ReplyMessage)
        co_return unavailable(reply.errorName() + QStringLiteral(": ") + reply.errorMessage());
    // (bba{ss}): is_authorized, is_challenge, details.
    if (reply.arguments().size() != 1 || reply.arguments().front().userType() != qMetaTypeId<QDBusArgument>())
        co_return unavailable(QStringLiteral("polkit answered with something else than its result"));
    const QDBusArgument result = reply.arguments().front().value<QDBusArgument>();
    if (result.currentSignature() != QLatin1String("(bba{ss})"))
        co_return unavailable(QStringLiteral("polkit answered with %1").arg(result.currentSignature()));
    bool authorized = false;
    bool challenge = false;
    result.beginStructure();
    result >> authorized >> challenge;
    // The details are not read; ending the structure frees its reader, which
    // Qt allocates for every beginStructure.
    result.endStructure();
    // A challenge (the user could authenticate) is still not a yes.
    co_return authorized ? Authorization::allowed : Authorization::denied;
}

} // namespace halyard::engine
