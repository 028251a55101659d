// The command line of `halyard`: which request a launch makes, the line it
// sends to the running one, and the exit status its answer gives.

#include "launch_command.h"

#include <QtTest>

using namespace halyard::host;

// Lets a LaunchCommand sit in a QVariant, the form in which QFETCH takes a table cell back; both
// data-driven tests here have a column of this type.
Q_DECLARE_METATYPE(LaunchCommand)

class TestLaunchCommand : public QObject {
    Q_OBJECT

private slots:
    void theCommandLineNamesOneRequest_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<LaunchCommand>("command");
        QTest::addColumn<bool>("refused");
        QTest::newRow("nothing") << QStringList{} << LaunchCommand::open << false;
        // Arguments the parser doesn't know are no error: they leave the request at open, the same
        // as an empty list.
        QTest::newRow("Qt's own options") << QStringList{"-platform", "offscreen"} << LaunchCommand::open << false;
        QTest::newRow("protect") << QStringList{"--protect"} << LaunchCommand::protect << false;
        QTest::newRow("disconnect") << QStringList{"--disconnect"} << LaunchCommand::disconnect << false;
        QTest::newRow("status twice") << QStringList{"--status", "--status"} << LaunchCommand::status << false;
        QTest::newRow("version") << QStringList{"--version"} << LaunchCommand::version << false;
        // Help is the exception to the two-commands rule: beside --protect it takes over the
        // request and leaves the error empty.
        QTest::newRow("help wins") << QStringList{"--protect", "-h"} << LaunchCommand::help << false;
        // A refused line still carries a command, the first one named, so a caller has to look at
        // the error before acting on it.
        QTest::newRow("two commands") << QStringList{"--protect", "--disconnect"} << LaunchCommand::protect << true;
        // Options match as a whole, not by prefix: --protected begins with --protect yet asks for
        // nothing.
        QTest::newRow("a near miss is not ours") << QStringList{"--protected"} << LaunchCommand::open << false;
    }
    void theCommandLineNamesOneRequest()
    {
        QFETCH(QStringList, arguments);
        QFETCH(LaunchCommand, command);
        QFETCH(bool, refused);
        const LaunchRequest request = parseLaunchRequest(arguments);
        QCOMPARE(request.command, command);
        QCOMPARE(!request.error.isEmpty(), refused);
    }

    void eachHandedOverCommandIsOneLineBothWays()
    {
        for (const LaunchCommand command :
             {LaunchCommand::open, LaunchCommand::protect, LaunchCommand::disconnect, LaunchCommand::status}) {
            const QByteArray line = requestLine(command);
            QVERIFY(line.endsWith('\n') && line.count('\n') == 1);
            QCOMPARE(commandOfLine(line), std::optional<LaunchCommand>(command));
        }
        // The line must match exactly. These fail in turn for a missing newline, upper case, a
        // command that isn't handed over, a second line, and no content at all.
        for (const QByteArray &stray : {QByteArray("protect"), QByteArray("PROTECT\n"), QByteArray("help\n"),
                                        QByteArray("open\nopen\n"), QByteArray()})
            QVERIFY2(!commandOfLine(stray), stray.constData());
    }

    void theExitStatusSaysWhetherProtectionEndedAsAsked_data()
    {
        QTest::addColumn<LaunchCommand>("command");
        QTest::addColumn<QString>("state");
        QTest::addColumn<int>("status");
        QTest::newRow("protected") << LaunchCommand::protect << "on" << 0;
        QTest::newRow("protect ended in an error") << LaunchCommand::protect << "error" << 1;
        // Only the state reached counts: "starting" gives 1 just as "error" does.
        QTest::newRow("protect still starting at the limit") << LaunchCommand::protect << "starting" << 1;
        QTest::newRow("disconnected") << LaunchCommand::disconnect << "off" << 0;
        QTest::newRow("disconnect, still on") << LaunchCommand::disconnect << "on" << 1;
        QTest::newRow("status on") << LaunchCommand::status << "on" << 0;
        // For status the exit code is the answer itself, so "off" gives 1 even though the query
        // worked.
        QTest::newRow("status off") << LaunchCommand::status << "off" << 1;
    }
    void theExitStatusSaysWhetherProtectionEndedAsAsked()
    {
        QFETCH(LaunchCommand, command);
        QFETCH(QString, state);
        QFETCH(int, status);
        QCOMPARE(exitStatusFor(command, state), status);
    }
};

QTEST_GUILESS_MAIN(TestLaunchCommand)
#include "test_launch_command.moc"
