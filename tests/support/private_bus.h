#pragma once

// A private D-Bus bus (a real dbus-daemon in a temporary directory) standing
// in for the system bus, and python3-dbusmock services on it: the system
// services a test cannot run for real (systemd-resolved, polkit) behind the
// interfaces the real ones offer. Nothing touches the machine's own buses.
// Users define HALYARD_SYSTEM_PYTHON: the python3 that has dbusmock.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <memory>

namespace halyard::test {

class PrivateBus {
public:
    PrivateBus() { QDir().mkpath(servicesDir()); }
    ~PrivateBus()
    {
        while (!m_mocks.empty())
            stopMock(m_mocks.begin()->first);
        stop();
    }
    PrivateBus(const PrivateBus &) = delete;
    PrivateBus &operator=(const PrivateBus &) = delete;

    // Service files left here before start() make names activatable.
    QString servicesDir() const { return m_dir.path() + QStringLiteral("/services"); }

    bool start(QString *error)
    {
        const QString dir = m_dir.path();
        const QByteArray config = "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                  " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                  "<busconfig>\n"
                                  "  <type>session</type>\n"
                                  "  <listen>unix:path=" +
                                  dir.toUtf8() +
                                  "/bus</listen>\n"
                                  "  <auth>EXTERNAL</auth>\n"
                                  "  <servicedir>" +
                                  servicesDir().toUtf8() +
                                  "</servicedir>\n"
                                  "  <policy context=\"default\">\n"
                                  "    <allow user=\"*\"/>\n"
                                  "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                  "    <allow eavesdrop=\"true\"/>\n"
                                  "    <allow own=\"*\"/>\n"
                                  "  </policy>\n"
                                  "</busconfig>\n";
        if (!write(dir + QStringLiteral("/bus.conf"), config))
            return fail(error, QStringLiteral("cannot write the bus configuration"));
        // Services of other users connect too, as to the system bus (the
        // socket itself is open to all; its folder must be as well).
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                       QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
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
            QDBusConnection::connectToBus(m_address, QStringLiteral("private-bus-control-") + m_dir.path()));
        if (!m_control->isConnected())
            return fail(error, QStringLiteral("cannot connect to the private bus"));
        return true;
    }

    // The bus goes away, as a system bus that is restarted does.
    void stop()
    {
        if (m_control)
            QDBusConnection::disconnectFromBus(m_control->name());
        m_control.reset();
        if (m_daemon) {
            m_daemon->terminate();
            m_daemon->waitForFinished(5000);
        }
        m_daemon.reset();
    }

    QString address() const { return m_address; }
    // The test's own connection to the bus.
    QDBusConnection &control() { return *m_control; }

    // What the bus daemon said so far; it notes every service it starts.
    QString daemonLog()
    {
        if (m_daemon)
            m_log += QString::fromUtf8(m_daemon->readAllStandardError());
        return m_log;
    }

    // python3-dbusmock with `arguments` (after "-m dbusmock --system"), as
    // the owner of `name`; started once it owns the name.
    bool startMock(const QString &name, const QStringList &arguments, QString *error)
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_address);
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(QStringLiteral(HALYARD_SYSTEM_PYTHON),
                       QStringList{QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--system")} +
                           arguments);
        if (!process->waitForStarted(5000))
            return fail(error, QStringLiteral("cannot run " HALYARD_SYSTEM_PYTHON));
        QProcess *running = process.get();
        m_mocks[name] = std::move(process);
        if (QTest::qWaitFor([&] { return owned(name) || running->state() == QProcess::NotRunning; }, 20000) &&
            owned(name))
            return true;
        if (running->state() == QProcess::NotRunning)
            return fail(error, QStringLiteral("python3-dbusmock exited: ") + QString::fromUtf8(running->readAll()));
        return fail(error, QStringLiteral("the stand-in never took the name ") + name);
    }

    // By value: the destructor passes a key of m_mocks, which the erase
    // below frees while the name is still needed.
    void stopMock(QString name)
    {
        const auto found = m_mocks.find(name);
        if (found == m_mocks.end())
            return;
        found->second->terminate();
        found->second->waitForFinished(5000);
        m_mocks.erase(found);
        // Bounded; a name still held shows in the test that needs it gone.
        static_cast<void>(QTest::qWaitFor([&] { return !m_control || !owned(name); }, 5000));
    }

    bool owned(const QString &name) const
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
        call.setArguments({name});
        const QDBusMessage reply = m_control->call(call, QDBus::Block, 5000);
        return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
    }

    static bool write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

private:
    static bool fail(QString *error, const QString &why)
    {
        if (error)
            *error = why;
        return false;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_daemon;
    std::unique_ptr<QDBusConnection> m_control;
    std::map<QString, std::unique_ptr<QProcess>> m_mocks;
    QString m_address;
    QString m_log;
};

} // namespace halyard::test
