#pragma once

// The desktop's settings portal on a private session bus: a real
// dbus-daemon, and python3-dbusmock answering the portal's Settings
// interface with the values a test sets and sending its SettingChanged.

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>

namespace halyard::test {

// dbus-daemon with the session configuration, and the portal's Settings
// interface on it, answering Read with the scheme the test sets.
class FakePortal {
public:
    ~FakePortal()
    {
        for (QProcess *p : {&m_portal, &m_daemon}) {
            p->terminate();
            p->waitForFinished(5000);
        }
    }

    // Listens at `address`, which the process's session-bus variable already
    // names: Qt reads that variable once, before any test runs.
    bool start(const QString &address, QString *error)
    {
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--address=") + address,
                        QStringLiteral("--print-address=1")});
        const QDeadlineTimer deadline(10000);
        while (!m_daemon.canReadLine() && !deadline.hasExpired())
            m_daemon.waitForReadyRead(100);
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        if (m_address.isEmpty())
            return fail(error, QStringLiteral("dbus-daemon printed no address"));

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        m_portal.setProcessEnvironment(env);
        m_portal.setProcessChannelMode(QProcess::MergedChannels);
        m_portal.start(QStringLiteral(HALYARD_SYSTEM_PYTHON),
                       {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--session"),
                        QStringLiteral("org.freedesktop.portal.Desktop"),
                        QStringLiteral("/org/freedesktop/portal/desktop"),
                        QStringLiteral("org.freedesktop.portal.Settings")});
        if (!m_portal.waitForStarted(5000))
            return fail(error, QStringLiteral("cannot run python3-dbusmock"));
        m_bus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(m_address, QStringLiteral("portal-control")));
        const auto owned = [this] {
            return m_bus->interface()->isServiceRegistered(QStringLiteral("org.freedesktop.portal.Desktop")).value();
        };
        if (QTest::qWaitFor([&] { return owned() || m_portal.state() == QProcess::NotRunning; }, 20000) && owned())
            return true;
        if (m_portal.state() == QProcess::NotRunning)
            return fail(error, QStringLiteral("dbusmock exited: ") + QString::fromUtf8(m_portal.readAll()));
        return fail(error, QStringLiteral("the fake portal never took its name"));
    }

    QString address() const { return m_address; }

    // Read answers from now on with the colour scheme and, when given,
    // whether animations are enabled (as the portal does: a variant in a
    // variant); a key it does not hold is the portal's NotFound.
    bool answerRead(uint scheme, std::optional<bool> animations = std::nullopt)
    {
        QString code = QStringLiteral("if args[0] == 'org.freedesktop.appearance' and args[1] == 'color-scheme':\n"
                                      "    ret = dbus.UInt32(%1, variant_level=2)\n")
                           .arg(scheme);
        if (animations)
            code += QStringLiteral("elif args[0] == 'org.gnome.desktop.interface' and args[1] == 'enable-animations':\n"
                                   "    ret = dbus.Boolean(%1, variant_level=2)\n")
                        .arg(*animations ? QStringLiteral("True") : QStringLiteral("False"));
        code += QStringLiteral("else:\n"
                               "    raise dbus.exceptions.DBusException('not found', "
                               "name='org.freedesktop.portal.Error.NotFound')\n");
        return mock(QStringLiteral("AddMethod"),
                    {QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"), QStringLiteral("ss"),
                     QStringLiteral("v"), code});
    }

    // The portal's SettingChanged, with the value as the portal wraps it.
    bool announce(uint scheme)
    {
        return announceSetting(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                               QVariant::fromValue(scheme));
    }
    bool announceAnimations(bool enabled)
    {
        return announceSetting(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"),
                               QVariant::fromValue(enabled));
    }

private:
    bool announceSetting(const QString &nameSpace, const QString &key, const QVariant &value)
    {
        return mock(
            QStringLiteral("EmitSignal"),
            {QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("SettingChanged"), QStringLiteral("ssv"),
             QVariant::fromValue(QVariantList{
                 nameSpace, key, QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(value))))})});
    }

    bool mock(const QString &method, const QVariantList &args)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
                                                           QStringLiteral("/org/freedesktop/portal/desktop"),
                                                           QStringLiteral("org.freedesktop.DBus.Mock"), method);
        call.setArguments(args);
        const QDBusMessage reply = m_bus->call(call, QDBus::Block, 5000);
        if (reply.type() == QDBusMessage::ErrorMessage)
            qWarning() << method << reply.errorMessage();
        return reply.type() != QDBusMessage::ErrorMessage;
    }
    static bool fail(QString *error, const QString &why)
    {
        *error = why;
        return false;
    }

    QProcess m_daemon;
    QProcess m_portal;
    QString m_address;
    std::unique_ptr<QDBusConnection> m_bus;
};

// Runs the test object `Test` (with a `QString busAddress` member) on a
// private session bus. The bus's address must be in place before the
// application exists: the platform may open the session bus while starting.
template <typename Test> int runOnPrivateBus(int argc, char **argv)
{
    QTemporaryDir busDir;
    const QString address = QStringLiteral("unix:path=") + busDir.filePath(QStringLiteral("bus"));
    qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    QGuiApplication app(argc, argv);
    Test test;
    test.busAddress = address;
    return QTest::qExec(&test, argc, argv);
}

} // namespace halyard::test
