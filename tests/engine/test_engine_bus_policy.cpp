// The engine's D-Bus policy as it ships, loaded by a real dbus-daemon over
// the machine's own system-bus defaults (from /usr/share/dbus-1/system.conf),
// with processes of different users on it: only the engine's user may own
// the name, anyone may call the engine's interface, and nothing else of it.
// Switching users needs root; elsewhere the test skips.

#include "support/loopback_peers.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <pwd.h>
#include <unistd.h>

namespace {

const QString kService = QStringLiteral("org.halyard.Engine");
const char *const kEngineUser = "halyard-engine";
// Plays the engine's user where the policy is rewritten to name it.
const char *const kStandIn = "daemon";

// A command that never finished leaves the defaults, -1 and no text, so checks that look for a
// word in `out` fail instead of passing by accident.
struct Ran {
    int exitCode = -1;
    QString out;
};

// The options setpriv needs to become that user. The group is passed separately because its name
// may differ, as with nobody and nogroup. setpriv refuses --regid unless it is also told what to
// do with the supplementary groups, and clearing them keeps root's own from matching a group rule.
QStringList as(const QString &user, const QString &group)
{
    return {QStringLiteral("--reuid=") + user, QStringLiteral("--regid=") + group, QStringLiteral("--clear-groups")};
}

// setpriv replaces itself with the command, so the exit code and output are the command's own. The
// channels are merged because dbus-send reports D-Bus errors on stderr, and the tests search `out`
// for their names.
Ran run(const QStringList &who, const QStringList &command)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("setpriv"), who + command);
    // False covers both a program that could not start and one still running after 20 seconds; the
    // latter is killed when `process` goes out of scope.
    if (!process.waitForFinished(20000))
        return {};
    return {process.exitCode(), QString::fromUtf8(process.readAll())};
}

// A file that cannot be opened reads as empty. For system.conf, that shows up in startBus() as the
// missing deny rule.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestEngineBusPolicy : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Its configuration and socket lie in m_dir, which is declared earlier and so is destroyed
    // later.
    std::unique_ptr<QProcess> m_daemon;
    std::unique_ptr<QProcess> m_engine;
    QString m_address;

    const QStringList root = as(QStringLiteral("root"), QStringLiteral("root"));
    const QStringList nobody = as(QStringLiteral("nobody"), QStringLiteral("nogroup"));
    const QStringList standIn = as(QLatin1String(kStandIn), QLatin1String(kStandIn));

    // A system bus with the machine's default policies and the engine's,
    // its user renamed to `user`.
    bool startBus(const char *user, QString *error)
    {
        m_dir = std::make_unique<QTemporaryDir>();
        // Other users must reach the socket inside.
        QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                 QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        QString defaults = QString::fromUtf8(readFile(QStringLiteral("/usr/share/dbus-1/system.conf")));
        // Comments go first, or a policy element quoted inside one would be taken for a real rule
        // below. Both patterns are lazy and let the dot cross line ends: each match stops at the
        // nearest closing mark, so two policies stay two matches.
        defaults.remove(
            QRegularExpression(QStringLiteral("<!--.*?-->"), QRegularExpression::DotMatchesEverythingOption));
        QStringList policies;
        QRegularExpressionMatchIterator found =
            QRegularExpression(QStringLiteral("<policy\\b.*?</policy>"), QRegularExpression::DotMatchesEverythingOption)
                .globalMatch(defaults);
        while (found.hasNext())
            policies << found.next().captured(0);
        // The refusals the tests expect rest on this rule. Without it a bus might let anyone own
        // the name, so the setup stops here with a reason.
        if (!policies.join(QString()).contains(QLatin1String("<deny own=\"*\"/>"))) {
            *error = QStringLiteral("the machine's system.conf does not deny owning names by default");
            return false;
        }

        QByteArray engine = readFile(qEnvironmentVariable("HALYARD_SOURCE_DIR") +
                                     QStringLiteral("/packaging/engine/org.halyard.Engine.conf"));
        engine.replace(QByteArray("user=\"") + kEngineUser + "\"", QByteArray("user=\"") + user + "\"");
        QFile policy(m_dir->filePath(QStringLiteral("org.halyard.Engine.conf")));
        QFile config(m_dir->filePath(QStringLiteral("bus.conf")));
        if (!policy.open(QIODevice::WriteOnly) || policy.write(engine) != engine.size() ||
            !config.open(QIODevice::WriteOnly)) {
            *error = QStringLiteral("cannot write the bus configuration");
            return false;
        }
        // Closing flushes the text to disk; the daemon reads both files as soon as it starts.
        policy.close();
        // The engine's policy is included after the machine's, since among rules of the same
        // context the later one wins. EXTERNAL authentication takes the user from the socket's
        // credentials, so the uid set by setpriv is the one the rules are matched against.
        config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                     " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig>\n"
                     "  <type>system</type>\n  <auth>EXTERNAL</auth>\n  <listen>unix:path=" +
                     m_dir->filePath(QStringLiteral("bus")).toUtf8() + "</listen>\n" + policies.join('\n').toUtf8() +
                     "\n  <include>" + policy.fileName().toUtf8() + "</include>\n</busconfig>\n");
        config.close();

        m_daemon = std::make_unique<QProcess>();
        // Without forking, the daemon stays the child that cleanup() can terminate. Its address
        // comes on stdout, which is read below.
        m_daemon->start(QStringLiteral("dbus-daemon"),
                        {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                         QStringLiteral("--print-address=1")});
        const QDeadlineTimer deadline(10000);
        // waitForStarted() returns at once while the daemon runs and is false once it has exited,
        // so a rejected configuration ends the loop well before the 10 seconds are up.
        while (m_daemon->waitForStarted(5000) && !m_daemon->canReadLine() && !deadline.hasExpired())
            m_daemon->waitForReadyRead(100);
        m_address = QString::fromUtf8(m_daemon->readLine()).trimmed();
        if (m_address.isEmpty())
            *error =
                QStringLiteral("dbus-daemon did not start: ") + QString::fromUtf8(m_daemon->readAllStandardError());
        return !m_address.isEmpty();
    }

    // --print-reply makes dbus-send wait for the answer; without it a refusal would go unseen.
    Ran send(const QStringList &who, const QString &destination, const QString &path, const QString &method,
             const QStringList &arguments = {})
    {
        return run(who,
                   QStringList{QStringLiteral("dbus-send"), QStringLiteral("--bus=") + m_address,
                               QStringLiteral("--print-reply"), QStringLiteral("--dest=") + destination, path, method} +
                       arguments);
    }
    // A name granted here would be released again when dbus-send disconnects, so callers judge by
    // the reply alone.
    Ran requestName(const QStringList &who)
    {
        return send(who, QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                    QStringLiteral("org.freedesktop.DBus.RequestName"),
                    {QStringLiteral("string:") + kService, QStringLiteral("uint32:4")});
    }
    // `method` carries its interface in front, which lets a test try other interfaces on the same
    // object.
    Ran callEngine(const QStringList &who, const QString &method, const QStringList &arguments = {})
    {
        return send(who, kService, QStringLiteral("/org/halyard/Engine"), method, arguments);
    }

    // The real engine, as the given user; true once it owns the name.
    bool startEngine(const QStringList &who)
    {
        m_engine = std::make_unique<QProcess>();
        m_engine->setProcessChannelMode(QProcess::MergedChannels);
        const quint16 port = halyard::test::freePort();
        m_engine->start(QStringLiteral("setpriv"),
                        who + QStringList{QStringLiteral(HALYARD_ENGINE_PATH), QStringLiteral("--listen"),
                                          QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--bus"),
                                          m_address});
        // Each poll asks the bus, as root, whether the name has an owner. An engine that exits
        // also ends the wait, so a refused one need not take the full 15 seconds; the state check
        // at the end tells the two outcomes apart.
        return QTest::qWaitFor(
                   [this] {
                       return m_engine->state() == QProcess::NotRunning ||
                              send(root, QStringLiteral("org.freedesktop.DBus"),
                                   QStringLiteral("/org/freedesktop/DBus"),
                                   QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                                   {QStringLiteral("string:") + kService})
                                  .out.contains(QLatin1String("boolean true"));
                   },
                   15000) &&
               m_engine->state() != QProcess::NotRunning;
    }

private slots:
    void init()
    {
        if (::geteuid() != 0)
            QSKIP("switching users needs root");
    }

    void cleanup()
    {
        // The engine goes first, while its bus is still there. Either pointer is null when the
        // test ended before starting that process.
        for (auto *process : {m_engine.get(), m_daemon.get()}) {
            if (process && process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(5000))
                    process->kill();
            }
        }
        m_engine.reset();
        m_daemon.reset();
    }

    void onlyTheEnginesUserOwnsTheNameAndAnyoneCallsIt()
    {
        QString error;
        QVERIFY2(startBus(kStandIn, &error), qPrintable(error));
        // Asked before the engine runs, so the name is free and only the policy can be the reason
        // for refusal. Root gets no exemption.
        for (const QStringList &who : {nobody, root}) {
            const Ran refused = requestName(who);
            QVERIFY2(refused.out.contains(QLatin1String("AccessDenied")), qPrintable(refused.out));
        }
        QVERIFY2(startEngine(standIn), qPrintable(QString::fromUtf8(m_engine->readAll())));

        // Reading is open; a change reaches the engine, whose polkit check
        // (there is none on this bus) refuses it; the interface is all.
        const Ran status = callEngine(nobody, QStringLiteral("org.halyard.Engine1.GetStatus"));
        QVERIFY2(status.exitCode == 0 && status.out.contains(QLatin1String("\"state\"")), qPrintable(status.out));
        const Ran apply =
            callEngine(nobody, QStringLiteral("org.halyard.Engine1.Apply"), {QStringLiteral("string:{}")});
        // An error from the engine's own interface, not the bus's AccessDenied, shows that the
        // policy let the call through.
        QVERIFY2(apply.out.contains(QLatin1String("org.halyard.Engine1.Error.Failed")), qPrintable(apply.out));
        const Ran introspect = callEngine(nobody, QStringLiteral("org.freedesktop.DBus.Introspectable.Introspect"));
        QVERIFY2(introspect.out.contains(QLatin1String("org.halyard.Engine1")), qPrintable(introspect.out));
        const Ran other = callEngine(nobody, QStringLiteral("org.halyard.Other.GetStatus"));
        // Same service and object, different interface: here the bus itself refuses.
        QVERIFY2(other.out.contains(QLatin1String("AccessDenied")), qPrintable(other.out));
    }

    // The user comes from sysusers.d; where it was never created, the rule
    // matches nobody and the engine cannot start, rather than anyone owning
    // the name.
    void withoutItsUserNobodyOwnsTheName()
    {
        if (::getpwnam(kEngineUser))
            QSKIP("this machine has the engine's user");
        QString error;
        QVERIFY2(startBus(kEngineUser, &error), qPrintable(error));
        // The engine runs as daemon, which the unchanged policy does not name.
        QVERIFY(!startEngine(standIn));
        // A process still running reports exit code 0, so this also rules out a start that merely
        // timed out.
        QVERIFY(m_engine->exitCode() != 0);
        for (const QStringList &who : {nobody, root}) {
            const Ran refused = requestName(who);
            QVERIFY2(refused.out.contains(QLatin1String("AccessDenied")), qPrintable(refused.out));
        }
    }
};

QTEST_GUILESS_MAIN(TestEngineBusPolicy)
#include "test_engine_bus_policy.moc"
