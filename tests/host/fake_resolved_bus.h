#pragma once

#include "support/private_bus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

namespace halyard::host::test {

// A private D-Bus bus with, when asked, a stand-in for systemd-resolved on
// it: python3-dbusmock with our own template.
class FakeResolvedBus {
public:
    enum class Resolved { absent, activatable };

    // `activatable` leaves a service file for resolve1 on the bus: installed,
    // but nobody owns the name until it is started.
    bool startBus(Resolved resolved, QString *error)
    {
        if (resolved == Resolved::activatable &&
            !halyard::test::PrivateBus::write(m_bus.servicesDir() + QStringLiteral("/org.freedesktop.resolve1.service"),
                                              "[D-BUS Service]\nName=org.freedesktop.resolve1\nExec=/bin/false\n")) {
            if (error)
                *error = QStringLiteral("cannot write the service file");
            return false;
        }
        return m_bus.start(error);
    }

    QString address() const { return m_bus.address(); }
    // The bus itself, for other stand-ins and services on it.
    halyard::test::PrivateBus &bus() { return m_bus; }

    // What the bus daemon said so far; it notes every service it starts.
    QString daemonLog() { return m_bus.daemonLog(); }

    bool startResolved(QString *error)
    {
        return m_bus.startMock(kService, {QStringLiteral("-t"), QStringLiteral(HALYARD_RESOLVE1_TEMPLATE)}, error);
    }

    void stopResolved() { m_bus.stopMock(kService); }

    // What resolved would report after reading a configuration: its global
    // DNS-over-TLS mode, servers as "ifindex|address|port|server name",
    // domains as "ifindex|domain|route-only (0 or 1)", and how
    // /etc/resolv.conf is managed.
    bool setGlobals(const QString &dnsOverTls, const QStringList &servers, const QStringList &domains,
                    const QString &resolvConfMode = QStringLiteral("stub"))
    {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.DBus.Mock"),
                                                           QStringLiteral("SetGlobals"));
        call.setArguments({dnsOverTls, servers, domains, resolvConfMode});
        return m_bus.control().call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
    }

    // Any value under a property's name, whatever its type: resolved as a
    // hostile or broken peer.
    bool setRawProperty(const QString &name, const QVariant &value)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
        call.setArguments(
            {QStringLiteral("org.freedesktop.resolve1.Manager"), name, QVariant::fromValue(QDBusVariant(value))});
        return m_bus.control().call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
    }

private:
    static inline const QString kService = QStringLiteral("org.freedesktop.resolve1");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/resolve1");

    halyard::test::PrivateBus m_bus;
};

} // namespace halyard::host::test
