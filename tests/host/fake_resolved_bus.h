#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace halyard::host::test {

// A private D-Bus bus (a real dbus-daemon) with, when asked, a stand-in for
// systemd-resolved on it: python3-dbusmock with our own template. The tests
// start and stop both; nothing touches the machine's own buses.
class FakeResolvedBus {
public:
    enum class Resolved { absent, activatable };

    ~FakeResolvedBus()
    {
        stopResolved();
        if (m_control)
            QDBusConnection::disconnectFromBus(m_control->name());
        if (m_daemon) {
            m_daemon->terminate();
            m_daemon->waitForFinished(5000);
        }
    }

    // `activatable` leaves a service file for resolve1 on the bus: installed,
    // but nobody owns the name until it is started.
    bool startBus(Resolved resolved, QString *error)
    {
        const QString dir = m_dir.path();
        QDir().mkpath(dir + QStringLiteral("/services"));
        if (resolved == Resolved::activatable) {
            if (!write(dir + QStringLiteral("/services/org.freedesktop.resolve1.service"),
                       "[D-BUS Service]\nName=org.freedesktop.resolve1\nExec=/bin/false\n"))
                return fail(error, QStringLiteral("cannot write the service file"));
        }
        const QByteArray config = "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                  " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                  "<busconfig>\n"
                                  "  <type>session</type>\n"
                                  "  <listen>unix:path=" +
                                  dir.toUtf8() +
                                  "/bus</listen>\n"
                                  "  <auth>EXTERNAL</auth>\n"
                                  "  <servicedir>" +
                                  dir.toUtf8() +
                                  "/services</servicedir>\n"
                                  "  <policy context=\"default\">\n"
                                  "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                  "    <allow eavesdrop=\"true\"/>\n"
                                  "    <allow own=\"*\"/>\n"
                                  "  </policy>\n"
                                  "</busconfig>\n";
        if (!write(dir + QStringLiteral("/bus.conf"), config))
            return fail(error, QStringLiteral("cannot write the bus configuration"));
        m_daemon = std::make_unique<QProcess>();
        m_daemon->setProcessChannelMode(QProcess::SeparateChannels);
        m_daemon->start(QStringLiteral("dbus-daemon"),
                        {QStringLiteral("--config-file=") + dir + QStringLiteral("/bus.conf"),
                         QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!m_daemon->waitForStarted(5000))
            return fail(error, QStringLiteral("dbus-daemon did not start (is the dbus package installed?)"));
        const QDeadlineTimer deadline(10000);
        while (!m_daemon->canReadLine() && !deadline.hasExpired())
            m_daemon->waitForReadyRead(100);
        m_address = QString::fromUtf8(m_daemon->readLine()).trimmed();
        if (m_address.isEmpty())
            return fail(error, QStringLiteral("dbus-daemon printed no address: ") +
                                   QString::fromUtf8(m_daemon->readAllStandardError()));
        m_control = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(m_address, QStringLiteral("fake-resolved-control-") + m_dir.path()));
        if (!m_control->isConnected())
            return fail(error, QStringLiteral("cannot connect to the private bus"));
        return true;
    }

    QString address() const { return m_address; }

    // What the bus daemon said so far; it notes every service it starts.
    QString daemonLog()
    {
        if (m_daemon)
            m_log += QString::fromUtf8(m_daemon->readAllStandardError());
        return m_log;
    }

    bool startResolved(QString *error)
    {
        m_resolved = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_address);
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        m_resolved->setProcessEnvironment(env);
        m_resolved->setProcessChannelMode(QProcess::MergedChannels);
        m_resolved->start(QStringLiteral(HALYARD_SYSTEM_PYTHON),
                          {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system"),
                           QStringLiteral("-t"), QStringLiteral(HALYARD_RESOLVE1_TEMPLATE)});
        if (!m_resolved->waitForStarted(5000))
            return fail(error, QStringLiteral("cannot run " HALYARD_SYSTEM_PYTHON));
        // Started once it owns resolved's name.
        if (QTest::qWaitFor([this] { return owned() || m_resolved->state() == QProcess::NotRunning; }, 20000) &&
            owned())
            return true;
        if (m_resolved->state() == QProcess::NotRunning)
            return fail(error, QStringLiteral("python3-dbusmock exited: ") + QString::fromUtf8(m_resolved->readAll()));
        return fail(error, QStringLiteral("the fake resolved never took its bus name"));
    }

    void stopResolved()
    {
        if (!m_resolved)
            return;
        m_resolved->terminate();
        m_resolved->waitForFinished(5000);
        m_resolved.reset();
        // Bounded; a name still held shows in the test that needs it gone.
        static_cast<void>(QTest::qWaitFor([this] { return !m_control || !owned(); }, 5000));
    }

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
        return m_control->call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
    }

    // Any value under a property's name, whatever its type: resolved as a
    // hostile or broken peer.
    bool setRawProperty(const QString &name, const QVariant &value)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
        call.setArguments(
            {QStringLiteral("org.freedesktop.resolve1.Manager"), name, QVariant::fromValue(QDBusVariant(value))});
        return m_control->call(call, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
    }

private:
    static inline const QString kService = QStringLiteral("org.freedesktop.resolve1");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/resolve1");

    bool owned() const
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
        call.setArguments({kService});
        const QDBusMessage reply = m_control->call(call, QDBus::Block, 5000);
        return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
    }

    static bool write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

    static bool fail(QString *error, const QString &why)
    {
        if (error)
            *error = why;
        return false;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_daemon;
    std::unique_ptr<QProcess> m_resolved;
    std::unique_ptr<QDBusConnection> m_control;
    QString m_address;
    QString m_log;
};

} // namespace halyard::host::test
