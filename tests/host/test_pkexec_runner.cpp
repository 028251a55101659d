// The pkexec runner with a stand-in for pkexec (which needs root and a
// desktop's polkit agent): what it is run with, and how its statuses and
// output become outcomes.

#include "pkexec_runner.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>

using namespace halyard::host;

// QTest keeps table values in QVariant, so the enum must be a known metatype before addColumn and
// QFETCH can use it.
Q_DECLARE_METATYPE(halyard::host::HelperOutcome)

namespace {

// Each test builds its own Rig, so scripts and logs do not leak between tests. `dir` has to stay
// the first member, because the paths below are computed from it.
struct Rig {
    QTemporaryDir dir;
    QString helper = dir.filePath(QStringLiteral("halyard-dns-helper"));
    QString pkexec = dir.filePath(QStringLiteral("pkexec"));
    QString argsLog = dir.filePath(QStringLiteral("args"));

    // The runner refuses to start without the helper file, so one must exist. Its content does not
    // matter: the fake pkexec only records the path.
    Rig() { write(helper, "#!/bin/sh\nexit 0\n"); }

    // A pkexec that notes its arguments one per line, then runs `body`.
    void fakePkexec(const QByteArray &body)
    {
        // The arguments are logged before `body` runs, so they are kept even when the body exits
        // or kills the shell. Quoting "$@" keeps an argument with spaces on one line.
        write(pkexec,
              "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + argsLog.toUtf8() + "'\n" + body);
    }

    static void write(const QString &path, const QByteArray &text)
    {
        QFile file(path);
        // QVERIFY here only leaves write(): the test is marked failed, but the caller carries on.
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        file.close();
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QStringList recordedArgs() const
    {
        QFile file(argsLog);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        // Every argument ends in a newline, so the split leaves an empty last entry: "a\nb\n"
        // gives "a", "b" and "".
        lines.removeLast();
        return lines;
    }

    // Starts one run and waits for its end; none when it never ended.
    std::optional<HelperRun> run(PkexecRunner &runner, const QStringList &args, int *calls = nullptr)
    {
        std::optional<HelperRun> result;
        int count = 0;
        QString whyNot;
        // A refused start comes back as a failed run carrying the reason, so the caller's
        // comparison shows it. In that case `calls` keeps the value the caller gave it.
        if (!runner.start(
                args,
                [&](HelperRun run) {
                    ++count;
                    result = std::move(run);
                },
                &whyNot))
            return HelperRun{HelperOutcome::failed, QStringLiteral("not started: ") + whyNot};
        // qWaitFor keeps the event loop turning, which the runner needs to learn that its child
        // process has ended.
        if (!QTest::qWaitFor([&] { return count > 0; }, 20000))
            return std::nullopt;
        QTest::qWait(50); // a second report would come now
        if (calls)
            *calls = count;
        return result;
    }
};

} // namespace

class TestPkexecRunner : public QObject {
    Q_OBJECT

private slots:
    void statusesBecomeOutcomesWithTheHelpersLastWords_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<HelperOutcome>("outcome");
        QTest::newRow("approved and done") << 0 << HelperOutcome::succeeded;
        QTest::newRow("prompt dismissed") << 126 << HelperOutcome::dismissed;
        QTest::newRow("not authorised or no agent") << 127 << HelperOutcome::notAuthorised;
        QTest::newRow("resolved not installed") << 69 << HelperOutcome::resolvedMissing;
        // This row and the next share an outcome, so only the message tells the user which failure
        // it was.
        QTest::newRow("refused link") << 77 << HelperOutcome::failed;
        QTest::newRow("reload failed") << 71 << HelperOutcome::failed;
    }
    void statusesBecomeOutcomesWithTheHelpersLastWords()
    {
        QFETCH(int, status);
        QFETCH(HelperOutcome, outcome);
        Rig rig;
        rig.fakePkexec("echo 'halyard-dns-helper: wrote the file'\n"
                       "echo 'halyard-dns-helper: the reason' >&2\n"
                       "exit " +
                       QByteArray::number(status) + "\n");
        PkexecRunner runner(rig.helper, rig.pkexec);
        int calls = 0;
        const auto run = rig.run(runner, {QStringLiteral("remove")}, &calls);
        QVERIFY(run);
        QCOMPARE(calls, 1);
        QCOMPARE(run->outcome, outcome);
        QCOMPARE(run->message, QStringLiteral("halyard-dns-helper: the reason"));
    }

    // The URL reaches the helper as one argument, as it is: nothing between
    // us and pkexec reads it as a command.
    void argumentsGoThroughUntouched()
    {
        Rig rig;
        rig.fakePkexec("exit 0\n");
        PkexecRunner runner(rig.helper, rig.pkexec);
        const QString planted = rig.dir.filePath(QStringLiteral("planted"));
        // The URL holds command substitutions, a semicolon, a space and both kinds of quote. If a
        // shell ever parsed it, touch would create `planted`, which is checked at the end.
        const QString url = QStringLiteral("https://x/$(touch %1);touch %1 `touch %1` \"'").arg(planted);
        QVERIFY(rig.run(runner, {QStringLiteral("apply"), url}));
        // The option has to come before the helper's path, since pkexec hands everything after the
        // program on to that program.
        QCOMPARE(rig.recordedArgs(),
                 (QStringList{QStringLiteral("--disable-internal-agent"), rig.helper, QStringLiteral("apply"), url}));
        QVERIFY(!QFileInfo::exists(planted));
    }

    void outputIsBoundedAndTheEndIsKept()
    {
        // The noise is 2000 lines of 48 bytes, 96000 in all. That is more than a default Linux
        // pipe holds, so the runner must read while the script runs or the script would block.
        Rig rig;
        // Far more than is kept, then the line that says why.
        rig.fakePkexec("i=0; while [ $i -lt 2000 ]; do echo 'noise noise noise noise noise noise noise noise'; "
                       "i=$((i+1)); done\n"
                       "printf 'halyard-dns-helper: cannot write \\001\\033[31m%0400d\\n' 0\n"
                       "exit 73\n");
        PkexecRunner runner(rig.helper, rig.pkexec);
        const auto run = rig.run(runner, {QStringLiteral("remove")});
        QVERIFY(run);
        QCOMPARE(run->outcome, HelperOutcome::failed);
        // The two control characters, \001 and \033, each become one "?", while the printable
        // "[31m" stays.
        QVERIFY2(run->message.startsWith(QLatin1String("halyard-dns-helper: cannot write ??[31m000")),
                 qPrintable(run->message));
        QCOMPARE(run->message.size(), 300);
    }

    void abnormalEndsAndSilenceAreStillReported()
    {
        Rig rig;
        // The shell kills itself, so there is no exit status to map and the message has to come
        // from the runner.
        rig.fakePkexec("kill -9 $$\n");
        PkexecRunner killed(rig.helper, rig.pkexec);
        auto run = rig.run(killed, {QStringLiteral("remove")});
        QVERIFY(run);
        QCOMPARE(run->outcome, HelperOutcome::failed);
        QCOMPARE(run->message, QStringLiteral("pkexec ended abnormally"));

        // The script prints nothing, so the runner has to build a message from the status.
        rig.fakePkexec("exit 3\n");
        PkexecRunner silent(rig.helper, rig.pkexec);
        run = rig.run(silent, {QStringLiteral("remove")});
        QVERIFY(run);
        QCOMPARE(run->message, QStringLiteral("pkexec exited with status 3"));
    }

    void nothingStartsWithoutPkexecOrTheHelper()
    {
        Rig rig;
        rig.fakePkexec("exit 0\n");
        bool called = false;
        QString whyNot;
        PkexecRunner noPkexec(rig.helper, rig.dir.filePath(QStringLiteral("no-pkexec")));
        QVERIFY(!noPkexec.start(
            {QStringLiteral("remove")}, [&](HelperRun) { called = true; }, &whyNot));
        QVERIFY2(whyNot.contains(QLatin1String("pkexec is not installed")), qPrintable(whyNot));

        const QString missingHelper = rig.dir.filePath(QStringLiteral("libexec/halyard-dns-helper"));
        PkexecRunner noHelper(missingHelper, rig.pkexec);
        QVERIFY(!noHelper.start(
            {QStringLiteral("remove")}, [&](HelperRun) { called = true; }, &whyNot));
        QVERIFY2(whyNot.contains(missingHelper), qPrintable(whyNot));
        // A refusal is reported through the return value and `whyNot` alone. The wait gives a late
        // callback the chance to show up before `called` is checked.
        QTest::qWait(50);
        QVERIFY(!called);
        // With no log file, the fake pkexec was not run, although it was there for the second
        // runner.
        QVERIFY(!QFileInfo::exists(rig.argsLog));
    }
};

QTEST_GUILESS_MAIN(TestPkexecRunner)
#include "test_pkexec_runner.moc"
