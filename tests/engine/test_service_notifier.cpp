// sd_notify by hand, heard by a real datagram socket standing where the
// service manager's would be.

#include "control/service_notifier.h"
#include "notify_listener.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

using halyard::engine::ServiceNotifier;
using halyard::engine::test::NotifyListener;

namespace {

// Hands a ServiceNotifier a made-up process environment and checks what reaches a NotifyListener
// bound to the address that environment names. A listener is bound before its notifier is built,
// because its variable() supplies the value for NOTIFY_SOCKET. Direct calls send status and
// lifecycle messages, while watchdog pings need a turning event loop, so the timed cases wait with
// qWait and then count. The two _data methods supply rows to the tests of the same name.
QProcessEnvironment environmentWith(const QList<QPair<QString, QString>> &variables)
{
    QProcessEnvironment environment;
    for (const auto &[name, value] : variables)
        environment.insert(name, value);
    return environment;
}

} // namespace

class TestServiceNotifier : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void messagesReachTheSocket_data()
    {
        QTest::addColumn<QByteArray>("socketName");
        // A path lives in the temporary folder and goes away with it. An abstract name has no file
        // and is shared across the network namespace, so the random number keeps parallel runs
        // from binding the same one.
        QTest::newRow("a path") << m_dir.filePath(QStringLiteral("notify")).toLocal8Bit();
        QTest::newRow("an abstract name")
            << QByteArray("@halyard-test-notify-" + QByteArray::number(QRandomGenerator::global()->generate()));
    }

    void messagesReachTheSocket()
    {
        QFETCH(QByteArray, socketName);
        NotifyListener listener(socketName);
        QVERIFY(listener.bound());
        ServiceNotifier notifier(environmentWith({{QStringLiteral("NOTIFY_SOCKET"), listener.variable()}}));
        QVERIFY(notifier.active());
        // A newline separates assignments in this protocol, so one left in the text would turn
        // "and more" into an assignment of its own. The expected message has a space in its place.
        notifier.setStatus(QStringLiteral("forwarding via doh:dns.quad9.net\nand more"));
        notifier.ready();
        notifier.stopping();
        QCOMPARE(listener.drain(),
                 (QList<QByteArray>{"STATUS=forwarding via doh:dns.quad9.net and more", "READY=1", "STOPPING=1"}));
    }

    // The pings come from a timer on the event loop, at half the limit, and
    // stop with the loop.
    void theWatchdogIsPingedAtHalfItsLimit()
    {
        NotifyListener listener(m_dir.filePath(QStringLiteral("watchdog")).toLocal8Bit());
        QVERIFY(listener.bound());
        ServiceNotifier notifier(environmentWith({{QStringLiteral("NOTIFY_SOCKET"), listener.variable()},
                                                  {QStringLiteral("WATCHDOG_USEC"), QStringLiteral("400000")},
                                                  {QStringLiteral("WATCHDOG_PID"), QString::number(::getpid())}}));
        // The limit is given in microseconds: 400000 is 400 ms, and half of that is 200 ms.
        QCOMPARE(notifier.watchdogInterval(), std::chrono::milliseconds(200));
        QTest::qWait(1100);
        const qsizetype pings = listener.heard().count("WATCHDOG=1");
        // Pings due at 200, 400, 600, 800 and 1000 ms make five in 1100 ms; one either way allows
        // for timer jitter.
        QVERIFY2(pings >= 4 && pings <= 6, qPrintable(QString::number(pings)));

        // A loop that does not turn sends nothing.
        ::usleep(700000);
        // The sleep blocks this thread for 700 ms, more than three intervals, without handling a
        // timer event.
        QCOMPARE(listener.drain().count("WATCHDOG=1"), 0);

        notifier.stopping();
        // Empties the socket so that the next count covers only the 500 ms after stopping(), long
        // enough for two pings from a timer still running.
        listener.drain();
        QTest::qWait(500);
        QCOMPARE(listener.drain().count("WATCHDOG=1"), 0);
    }

    void nothingHappensWithoutTheVariables_data()
    {
        QTest::addColumn<QString>("socket");
        QTest::addColumn<QString>("watchdogUsec");
        QTest::addColumn<QString>("watchdogPid");
        QTest::addColumn<bool>("active");
        // Every row expects a watchdog interval of zero; active varies separately, since a usable
        // socket still carries messages when the watchdog values are refused.
        QTest::newRow("none") << QString() << QString() << QString() << false;
        QTest::newRow("a watchdog but no socket") << QString() << QStringLiteral("200000") << QString() << false;
        QTest::newRow("another process's watchdog")
            << QStringLiteral("socket") << QStringLiteral("200000") << QString::number(::getpid() + 1) << true;
        QTest::newRow("a watchdog of no length")
            << QStringLiteral("socket") << QStringLiteral("0") << QString() << true;
        QTest::newRow("not a number") << QStringLiteral("socket") << QStringLiteral("soon") << QString() << true;
        QTest::newRow("another transport")
            << QStringLiteral("vsock:2:1234") << QStringLiteral("200000") << QString() << false;
    }

    void nothingHappensWithoutTheVariables()
    {
        QFETCH(QString, socket);
        QFETCH(QString, watchdogUsec);
        QFETCH(QString, watchdogPid);
        QFETCH(bool, active);
        NotifyListener listener(m_dir.filePath(QStringLiteral("quiet")).toLocal8Bit());
        QVERIFY(listener.bound());
        QList<QPair<QString, QString>> variables;
        // The word "socket" stands for the listener's own address, which a row cannot hold because
        // the listener is bound later, in the test. Other text, such as the vsock address, is
        // passed on as it is.
        if (socket == QLatin1String("socket"))
            variables.append({QStringLiteral("NOTIFY_SOCKET"), listener.variable()});
        else if (!socket.isEmpty())
            variables.append({QStringLiteral("NOTIFY_SOCKET"), socket});
        // An empty column leaves the variable unset instead of setting it to an empty value.
        if (!watchdogUsec.isEmpty())
            variables.append({QStringLiteral("WATCHDOG_USEC"), watchdogUsec});
        if (!watchdogPid.isEmpty())
            variables.append({QStringLiteral("WATCHDOG_PID"), watchdogPid});
        {
            ServiceNotifier notifier(environmentWith(variables));
            QCOMPARE(notifier.active(), active);
            QCOMPARE(notifier.watchdogInterval(), std::chrono::milliseconds(0));
            // A limit of 200000 would mean a ping each 100 ms, so 300 ms is enough for a wrongly
            // started timer to show.
            QTest::qWait(300);
        }
        QCOMPARE(listener.drain().count("WATCHDOG=1"), 0);
        // Each row binds this same path, and binding a Unix socket fails while a file is there.
        QFile::remove(m_dir.filePath(QStringLiteral("quiet")));
    }
};

QTEST_GUILESS_MAIN(TestServiceNotifier)
#include "test_service_notifier.moc"
