// One Halyard per user: the socket a later launch finds the running one on,
// what it sends there, and the hand-over between two real launches of the
// program, including after the first one crashed.

#include "single_instance.h"

#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <QtTest>
#include <vector>

#include <cstring>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace halyard::host;

namespace {

// What a crash leaves behind: a socket file nobody listens on.
bool leaveStaleSocket(const QString &path)
{
    // Plain system calls are used because a QLocalServer would remove its file on closing. bind
    // creates the file and close leaves it in place, so a later connection is refused although the
    // path exists.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    // The comparison is >= so that one byte stays free for the terminating zero: with the 108
    // bytes Linux provides, a name may have at most 107.
    if (name.size() >= qsizetype(sizeof address.sun_path)) {
        ::close(fd);
        return false;
    }
    // No terminator is copied; the structure was zeroed when declared, so the byte after the name
    // is already 0.
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    ::close(fd);
    return bound && QFileInfo::exists(path);
}

// Tells a live server from a mere socket file by connecting to it. It sends nothing, and a
// connection without a request must not open the panel, so probing leaves the hand-over counts
// alone.
bool answers(const QString &path)
{
    QLocalSocket probe;
    probe.connectToServer(path);
    return probe.waitForConnected(200);
}

// The real program, alone in a home of its own; everything it logs is kept.
class Launch {
public:
    // Starts the program at once. A failed start is not reported here, so callers check running()
    // before they rely on it. Launches given the same runtime path share a socket and so find each
    // other.
    Launch(const QString &home, const QString &runtime, const QStringList &arguments = {})
    {
        // Based on the surrounding environment, so the display and library paths still work; only
        // the directories that hold user data are redirected, to keep the real settings out of the
        // test.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        // Fixes the shape of a log line to category, colon, message. The expected lines
        // kHandedOver and kAlreadyRunning are written in exactly that shape.
        env.insert(QStringLiteral("QT_MESSAGE_PATTERN"), QStringLiteral("%{category}: %{message}"));
        m_process.setProcessEnvironment(env);
        // Qt writes its log to standard error by default; merging the channels lets logged() find
        // it with a single read.
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral(HALYARD_BINARY), arguments);
        m_process.waitForStarted(10000);
    }
    // Asks politely first and kills only after five seconds, so a launch normally gets to clean
    // up. The last wait returns at once if the process has already ended; otherwise it keeps the
    // QProcess from being destroyed while its program still runs.
    ~Launch()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    QProcess &process() { return m_process; }
    bool running() const { return m_process.state() == QProcess::Running; }
    // Each call moves new output into m_log and searches all of it, so it can be polled: a line
    // that arrives in two pieces is found once the second is in.
    bool logged(const QString &line)
    {
        m_log += QString::fromUtf8(m_process.readAll());
        return m_log.contains(line);
    }
    // Holds only what logged() has collected so far; it does not read from the process itself.
    QString log() const { return m_log; }

private:
    QProcess m_process;
    QString m_log;
};

// Both texts must stay equal to what the program logs, category included, or the waits for them
// run out.
const QString kHandedOver = QStringLiteral("halyard.host: a later launch handed over: opening the panel");
const QString kAlreadyRunning = QStringLiteral("halyard.host: Halyard is already running");

} // namespace

// These cases run without a GUI. Most of them hold several SingleInstance objects on one path in
// this process; the last ones start the real program.
class TestSingleInstance : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Raised before use, so the paths run s1.sock, s2.sock and so on. All cases share one
    // directory, and the number keeps a socket of one case from being met by the next.
    int m_next = 0;
    // A fresh socket path in a private directory for each case.
    QString freshPath() { return m_dir.filePath(QStringLiteral("s%1.sock").arg(++m_next)); }

private slots:
    void theSocketLivesWhereOnlyThisUserReachesIt_data()
    {
        QTest::addColumn<bool>("runtimeDirExists");
        QTest::addColumn<bool>("runtimeDirSet");
        QTest::newRow("the user's runtime directory") << true << true;
        QTest::newRow("no runtime directory: the temporary one") << false << false;
        QTest::newRow("a runtime directory that is gone") << false << true;
    }
    void theSocketLivesWhereOnlyThisUserReachesIt()
    {
        QFETCH(bool, runtimeDirExists);
        QFETCH(bool, runtimeDirSet);
        QTemporaryDir runtime;
        QTemporaryDir temp;
        // The path "gone" lies inside an existing directory but is never created, so the variable
        // can be set and still lead nowhere.
        const QString runtimePath = runtimeDirExists ? runtime.path() : runtime.filePath(QStringLiteral("gone"));
        const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray savedTemp = qgetenv("TMPDIR");
        if (runtimeDirSet)
            qputenv("XDG_RUNTIME_DIR", runtimePath.toUtf8());
        else
            qunsetenv("XDG_RUNTIME_DIR");
        // QDir::tempPath follows TMPDIR on Unix, so the fallback lands in a directory of this test
        // and not in the shared one.
        qputenv("TMPDIR", temp.path().toUtf8());
        // The environment matters only during this call. It is put back before the first check,
        // because a failing QCOMPARE returns from the function and would skip anything after it.
        const QString path = SingleInstance::defaultSocketPath();
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
        qputenv("TMPDIR", savedTemp);

        // The fallback name carries the user id, such as halyard-1000.sock for user 1000, so that
        // users who share a temporary directory do not meet on one path.
        const QString expected = runtimeDirExists ? runtime.filePath(QStringLiteral("halyard.sock"))
                                                  : temp.filePath(QStringLiteral("halyard-%1.sock").arg(::getuid()));
        QCOMPARE(path, expected);

        SingleInstance instance(path);
        QCOMPARE(instance.claim(), SingleInstance::Role::First);
        QVERIFY(instance.isListening());
        const QFileInfo socket(path);
        QVERIFY(socket.exists());
        QCOMPARE(socket.ownerId(), ::getuid());
        // Even in a shared directory nobody else may connect.
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                          QFile::WriteOther | QFile::ExeOther;
        // Masks out the owner's bits and demands that nothing is left: mode 0700 passes, while
        // 0755 would leave read and execute for group and others.
        QCOMPARE(socket.permissions() & others, QFile::Permissions());
    }

    void aLaterLaunchHandsOverAndTheSocketGoesWithTheFirst()
    {
        const QString path = freshPath();
        {
            // The inner scope matters: first must be destroyed before the path is checked for the
            // removed socket file.
            SingleInstance first(path);
            QSignalSpy asked(&first, &SingleInstance::activationRequested);
            QCOMPARE(first.claim(), SingleInstance::Role::First);

            for (int launch = 1; launch <= 2; ++launch) {
                SingleInstance later(path);
                QCOMPARE(later.claim(), SingleInstance::Role::HandedOver);
                QVERIFY(!later.isListening());
                // The request reaches first only when its event loop runs, which QTRY_COMPARE sees
                // to. The spy is never cleared, so the count must be 1 after the first round and 2
                // after the second.
                QTRY_COMPARE(asked.count(), launch);
            }
        }
        // The first one ended cleanly: the next launch is the first again.
        QVERIFY(!QFileInfo::exists(path));
        SingleInstance next(path);
        QCOMPARE(next.claim(), SingleInstance::Role::First);
    }

    void aSocketACrashLeftIsReplaced()
    {
        const QString path = freshPath();
        QVERIFY(leaveStaleSocket(path));
        SingleInstance first(path);
        QSignalSpy asked(&first, &SingleInstance::activationRequested);
        // Being first is not enough here: the file already blocks the path, so the checks that
        // follow also demand that first listens and that a later launch gets through.
        QCOMPARE(first.claim(), SingleInstance::Role::First);
        QVERIFY(first.isListening());
        SingleInstance later(path);
        QCOMPARE(later.claim(), SingleInstance::Role::HandedOver);
        QTRY_COMPARE(asked.count(), 1);
    }

    void anotherUsersSocketIsNeitherTrustedNorRemoved()
    {
        const QString path = freshPath();
        QLocalServer squatter;
        QVERIFY(squatter.listen(path));
        // Giving a file away needs root, so an ordinary run skips this case instead of failing it.
        if (::chown(QFile::encodeName(path).constData(), 65534, 65534) != 0)
            QSKIP("only root can give the socket to another user here");
        SingleInstance instance(path);
        QSignalSpy connected(&squatter, &QLocalServer::newConnection);
        // Runs alone rather than hand over to a stranger or delete their file.
        QCOMPARE(instance.claim(), SingleInstance::Role::First);
        // Role::First does not imply a listening socket: here the instance runs, but later
        // launches cannot find it.
        QVERIFY(!instance.isListening());
        QVERIFY(squatter.isListening());
        // Nothing can be awaited when the point is that nothing happens. The pause runs the event
        // loop, so a connection that had been made would reach the spy before the count is read.
        QTest::qWait(100);
        QCOMPARE(connected.count(), 0);
    }

    void strayBytesOpenNothing_data()
    {
        // Each row misses a valid request in one way: no bytes, a different word, no line end,
        // excessive length, or extra text after the right word.
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("nothing") << QByteArray();
        QTest::newRow("another word") << QByteArray("quit\n");
        QTest::newRow("no line end") << QByteArray("open");
        QTest::newRow("a long line") << QByteArray(4096, 'o');
        QTest::newRow("open with more after it") << QByteArray("open please\n");
    }
    void strayBytesOpenNothing()
    {
        QFETCH(QByteArray, bytes);
        const QString path = freshPath();
        SingleInstance first(path);
        QSignalSpy asked(&first, &SingleInstance::activationRequested);
        QCOMPARE(first.claim(), SingleInstance::Role::First);

        QLocalSocket stray;
        stray.connectToServer(path);
        QVERIFY(stray.waitForConnected(1000));
        stray.write(bytes);
        // With nothing to write, waitForBytesWritten returns false, so the empty row is let
        // through explicitly.
        QVERIFY(stray.waitForBytesWritten(1000) || bytes.isEmpty());
        stray.disconnectFromServer();
        // Time for the server to read the bytes and notice the disconnect before the count is
        // taken.
        QTest::qWait(200);
        QCOMPARE(asked.count(), 0);

        // The server still answers a real launch afterwards.
        SingleInstance later(path);
        QCOMPARE(later.claim(), SingleInstance::Role::HandedOver);
        QTRY_COMPARE(asked.count(), 1);
    }

    // --protect, --disconnect and --status wait for the running one's answer
    // (from another thread here: this one runs the server).
    void aCommandIsHandedOverAndAnswered()
    {
        const QString path = freshPath();
        SingleInstance first(path);
        QCOMPARE(first.claim(), SingleInstance::Role::First);
        QList<LaunchCommand> carriedOut;
        // Answers 50 ms after the handler has returned, which shows that a command may finish
        // later: the answer function is copied and kept until then. The timer is tied to first, so
        // it is dropped if first goes away.
        first.setCommandHandler([&](LaunchCommand command, SingleInstance::Answer answer) {
            carriedOut << command;
            QTimer::singleShot(50, &first, [answer] { answer(QStringLiteral("on")); });
        });
        QSignalSpy opened(&first, &SingleInstance::activationRequested);

        // Both variables are written by the other thread and read here only after that thread has
        // finished, so they need no lock.
        SingleInstance::Role role{};
        QString answer;
        // claim blocks until the reply arrives. Called on this thread it would hold up the event
        // loop that has to produce the reply.
        std::unique_ptr<QThread> later(QThread::create([&] {
            SingleInstance asking(path);
            role = asking.claim(LaunchCommand::protect);
            answer = asking.answer();
        }));
        later->start();
        QTRY_VERIFY(later->isFinished());
        QCOMPARE(role, SingleInstance::Role::HandedOver);
        QCOMPARE(answer, QStringLiteral("on"));
        QCOMPARE(carriedOut, QList<LaunchCommand>{LaunchCommand::protect});
        // A command is carried out quietly: it must not also count as a request to open the panel.
        QCOMPARE(opened.count(), 0);
    }

    // A command is never a reason to listen: with nobody running, the asking
    // launch hears so and leaves the socket alone; a running one that cannot
    // carry commands out turns them away at once.
    void aCommandWithNobodyToAnswerIt()
    {
        const QString path = freshPath();
        {
            SingleInstance asking(path);
            // Unlike a plain launch, which would become the first one here, a command on an unused
            // path reports that nobody is running and creates no file.
            QCOMPARE(asking.claim(LaunchCommand::status), SingleInstance::Role::NoneRunning);
            QVERIFY(!asking.isListening());
            QVERIFY(!QFileInfo::exists(path));
        }
        SingleInstance first(path);
        QCOMPARE(first.claim(), SingleInstance::Role::First);
        SingleInstance::Role role{};
        // No command handler was set on first, so it has no way to carry the command out. The
        // asker must hear that as Unanswered well within the five seconds allowed below.
        std::unique_ptr<QThread> later(
            QThread::create([&] { role = SingleInstance(path).claim(LaunchCommand::disconnect); }));
        later->start();
        QTRY_VERIFY_WITH_TIMEOUT(later->isFinished(), 5000);
        QCOMPARE(role, SingleInstance::Role::Unanswered);
    }

    // Commands carried out at once are bounded: past eight, a launch is turned
    // away at once rather than held; the held ones are still answered.
    void commandsInFlightAreBounded()
    {
        const QString path = freshPath();
        SingleInstance first(path);
        QCOMPARE(first.claim(), SingleInstance::Role::First);
        QList<SingleInstance::Answer> held;
        // Keeping the answers without calling them leaves the commands in flight, which is what
        // fills the limit.
        first.setCommandHandler([&](LaunchCommand, SingleInstance::Answer answer) { held << answer; });
        std::vector<std::unique_ptr<QLocalSocket>> clients;
        for (int i = 0; i < 9; ++i) {
            clients.push_back(std::make_unique<QLocalSocket>());
            clients.back()->connectToServer(path);
            QVERIFY(clients.back()->waitForConnected(1000));
            clients.back()->write("status\n");
            QVERIFY(clients.back()->waitForBytesWritten(1000));
            // Each round waits until its own client is either held or turned away, so the order is
            // fixed. For i = 0 to 7 the held count alone gives 1 to 8; for i = 8 it stays at 8 and
            // the closed connection adds 1, making 9.
            QTRY_COMPARE(held.size() + (clients.back()->state() == QLocalSocket::UnconnectedState ? 1 : 0), i + 1);
        }
        QCOMPARE(held.size(), 8);
        QCOMPARE(clients.back()->state(), QLocalSocket::UnconnectedState);
        for (const SingleInstance::Answer &answer : held)
            answer(QStringLiteral("off"));
        // The oldest client still gets its reply, so turning the ninth away did not disturb those
        // already waiting.
        QTRY_VERIFY(clients.front()->canReadLine());
        QCOMPARE(clients.front()->readLine(), QByteArray("off\n"));
    }

    // The answer is printed to a terminal: a state's name, or no answer.
    void anAnswerIsOneStateWord_data()
    {
        // An empty expected answer means that the reply must be rejected as a whole, not shortened
        // or cleaned up.
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("answer");
        QTest::newRow("a state") << QByteArray("starting\n") << "starting";
        QTest::newRow("terminal escapes") << QByteArray("\x1b]0;owned\x07on\n") << "";
        QTest::newRow("no line end") << QByteArray("on") << "";
        QTest::newRow("too long") << QByteArray(200, 'o') + '\n' << "";
    }
    void anAnswerIsOneStateWord()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, answer);
        const QString path = freshPath();
        QLocalServer server;
        QVERIFY(server.listen(path));
        // A plain QLocalServer plays the running instance here, so it can send replies a real one
        // would not. It answers without reading the command, and disconnectFromServer still lets
        // pending bytes go out before it closes.
        connect(&server, &QLocalServer::newConnection, &server, [&] {
            QLocalSocket *socket = server.nextPendingConnection();
            socket->write(reply);
            socket->flush();
            socket->disconnectFromServer();
        });
        SingleInstance::Role role{};
        QString heard;
        std::unique_ptr<QThread> later(QThread::create([&] {
            SingleInstance asking(path);
            role = asking.claim(LaunchCommand::status);
            heard = asking.answer();
        }));
        later->start();
        QTRY_VERIFY_WITH_TIMEOUT(later->isFinished(), 5000);
        QCOMPARE(heard, answer);
        // The role has to agree with the text: a rejected reply counts as Unanswered, just as if
        // nothing had been sent.
        QCOMPARE(role, answer.isEmpty() ? SingleInstance::Role::Unanswered : SingleInstance::Role::HandedOver);
    }

    // What needs no running Halyard needs no display either.
    void helpVersionAndStatusWithoutADisplay_data()
    {
        // Three outcomes are told apart by exit code: 0 for success, 1 for a status of off, 2 for
        // arguments that contradict each other.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("says");
        QTest::newRow("help") << QStringList{"--help"} << 0 << "Usage: halyard";
        QTest::newRow("version") << QStringList{"--version"} << 0 << "halyard 1.";
        // Read from the system itself; with no system bus, nothing is in force.
        QTest::newRow("status, nothing running") << QStringList{"--status"} << 1 << "off";
        QTest::newRow("two commands") << QStringList{"--status", "--protect"} << 2 << "cannot be combined";
    }
    void helpVersionAndStatusWithoutADisplay()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, says);
        QTemporaryDir runtime;
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), runtime.path());
        // Points to a bus socket that does not exist, so the status cannot depend on what the
        // machine running the test has in force.
        env.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                   QStringLiteral("unix:path=") + QDir(runtime.path()).filePath(QStringLiteral("no-bus")));
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // Removed along with the display variables, because a platform such as offscreen, set for
        // the test run, would hide that the program needs a display.
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(HALYARD_BINARY), arguments);
        QVERIFY(program.waitForFinished(15000));
        // Both channels are joined, so the rows need not say whether a text is a normal reply or
        // an error message.
        const QString said = QString::fromLocal8Bit(program.readAllStandardOutput() + program.readAllStandardError());
        QCOMPARE(program.exitCode(), exitCode);
        QVERIFY2(said.contains(says), qPrintable(said));
        // None of these calls may leave a socket behind, since a later launch would take it for a
        // running instance.
        QVERIFY(!QFileInfo::exists(QDir(runtime.path()).filePath(QStringLiteral("halyard.sock"))));
    }

    // The program as installed: a second launch ends at once with success and
    // the first one opens its panel; after a crash the next launch starts.
    void twoLaunchesOfTheProgram()
    {
        QTemporaryDir home;
        QTemporaryDir runtime; // created 0700, as the session's runtime directory is
        // The name the program is expected to choose by itself inside the runtime directory it is
        // given; no path is passed to it.
        const QString socket = QDir(runtime.path()).filePath(QStringLiteral("halyard.sock"));

        // Held by pointer so that it can be destroyed in the middle of the test, once it has been
        // killed.
        auto first = std::make_unique<Launch>(home.path(), runtime.path());
        // Also stops waiting when the process has died, so a failed start shows at once and not
        // after 30 seconds. The next line then tells which of the two happened.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket) || !first->running(), 30000);
        QVERIFY2(first->running(), qPrintable(first->log()));

        {
            Launch second(home.path(), runtime.path());
            QVERIFY(second.process().waitForFinished(15000));
            // Checked before the exit code, which has no meaning if the process crashed.
            QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
            QCOMPARE(second.process().exitCode(), 0);
            QVERIFY2(second.logged(kAlreadyRunning), qPrintable(second.log()));
        }
        // The log line may arrive after the second launch has already ended, so logged() is
        // polled, reading new output on every try.
        QTRY_VERIFY2_WITH_TIMEOUT(first->logged(kHandedOver), qPrintable(first->log()), 10000);
        QVERIFY(first->running());

        // A crash leaves the socket file behind.
        first->process().kill();
        QVERIFY(first->process().waitForFinished(5000));
        QVERIFY(QFileInfo::exists(socket));
        first.reset();

        // Waiting for the file, as above, would not do: the dead launch's file is still there.
        // Only an accepted connection proves that this one listens.
        Launch afterCrash(home.path(), runtime.path());
        // It listens where the dead one did, rather than handing over to nobody.
        QTRY_VERIFY_WITH_TIMEOUT(answers(socket) || !afterCrash.running(), 30000);
        QVERIFY2(afterCrash.running(), qPrintable(afterCrash.log()));
        // Shows that the replaced socket works fully: a third launch hands over to the one started
        // after the crash.
        Launch third(home.path(), runtime.path());
        QVERIFY(third.process().waitForFinished(15000));
        QCOMPARE(third.process().exitCode(), 0);
        QVERIFY2(third.logged(kAlreadyRunning), qPrintable(third.log()));
        QTRY_VERIFY2_WITH_TIMEOUT(afterCrash.logged(kHandedOver), qPrintable(afterCrash.log()), 10000);
        QVERIFY(afterCrash.running());
    }
};

// This main creates only a core application, enough for sockets, timers and processes, so the test
// itself needs no display.
QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
