// `cmake --install` of this very build into a staging directory (DESTDIR):
// the program finds its app library, the helper is where the host and the
// polkit action both look for it, the menu and autostart entries point at
// what was installed, the legal pages sit where the program looks for them,
// and nothing lands outside the prefix. Then the Debian package's removal:
// its prerm against a scratch root that the staged helper switched protection
// on in, and the package itself, built by CPack and removed by dpkg.

#include "pkexec_runner.h"
#include "support/polkit_policy.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace halyard::host;

namespace {

// The [Desktop Entry] group of a desktop file.
QMap<QString, QString> desktopEntry(const QString &path)
{
    // Returned empty when the file can't be opened, so a missing entry fails in the caller's
    // comparison of values.
    QMap<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return keys;
    bool inGroup = false;
    for (const QString &raw : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        // Every line that starts with a bracket decides anew whether we are in the wanted group,
        // so keys of later groups, such as actions, are left out. The key ends at the first equals
        // sign and the value keeps the others: "Exec=env A=1 halyard" gives "env A=1 halyard". Of
        // a repeated key the last value stays.
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('[')))
            inGroup = line == QLatin1String("[Desktop Entry]");
        else if (inGroup && line.contains(QLatin1Char('=')) && !line.startsWith(QLatin1Char('#')))
            keys.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
    }
    return keys;
}

using halyard::test::policyActions;

const QString kQuad9 = QStringLiteral("https://dns.quad9.net/dns-query");
// This and the next are systemctl's arguments joined by spaces, just as the recording script
// writes them. Changing the call in the maintainer script means changing them here.
const QString kReload = QStringLiteral("try-reload-or-restart systemd-resolved.service");
const QString kRetireEngine = QStringLiteral("disable --now halyard-engine.service");

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // The marker keeps a missing file apart from an empty one: compared with expected contents, it
    // fails and says why.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(absent)");
}

// Makes the directories on the way and replaces what was there. A failed open is recorded as a
// test failure, but leaves this helper alone and not its caller.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    file.write(bytes);
}

// QFileInfo::exists follows links, so it answers no for a link whose target is gone. Asking for
// the link as well makes sure that "removed" means that nothing at all is left at the path.
bool presentOrLink(const QString &path)
{
    return QFileInfo::exists(path) || QFileInfo(path).isSymLink();
}

struct Ran {
    // No program can exit with -1 on Linux, where codes run from 0 to 255, so it is free to mean
    // that there was no normal exit.
    int exitCode = -1;
    QString err;
};

// Runs a program to its end with exactly the environment given. Standard output is dropped, and
// standard error is returned for messages and checks.
Ran run(const QString &program, const QStringList &args, const QProcessEnvironment &env, int waitMs = 30000)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, args);
    // Also false when the program could not be started, and the error string then tells which it
    // was.
    if (!process.waitForFinished(waitMs))
        return Ran{-1, QStringLiteral("did not finish: ") + process.errorString()};
    // After a crash exitCode has no useful value, so a signal is reported as -1 and can't pass for
    // a success.
    return Ran{process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
               QString::fromUtf8(process.readAllStandardError())};
}

// A scratch directory standing in for the machine: systemd-resolved
// "installed", an administrator's own drop-in beside where Halyard's goes,
// and a bin directory holding a systemctl that notes its arguments and exits
// as told, plus rm, the one other program the removal may use.
class MachineRig {
public:
    MachineRig()
    {
        // An empty file will do: it stands for resolved being installed and isn't run.
        writeFile(root() + QStringLiteral("/usr/lib/systemd/systemd-resolved"), "");
        writeFile(neighbour(), kNeighbour);
        QDir().mkpath(bin());
        // The real rm, linked in because the directory is the whole PATH of a removal. A script
        // that began to use another outside program would fail here.
        QFile::link(QStandardPaths::findExecutable(QStringLiteral("rm")), bin() + QStringLiteral("/rm"));
        // Needs nothing from PATH itself: the shell is named by its full path, and echo and exit
        // are built into it. One line is added for each call, so both the number and the order of
        // calls can be read back. Without the exit variable it succeeds.
        writeFile(systemctl(), "#!/bin/sh\n"
                               "echo \"$*\" >> \"$HALYARD_TEST_SYSTEMCTL_LOG\"\n"
                               "exit \"${HALYARD_TEST_SYSTEMCTL_EXIT:-0}\"\n");
        // A newly written file isn't executable, and without this the script would be passed over
        // in the search for systemctl.
        QFile::setPermissions(systemctl(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Kept as a constant because it is compared again after each removal, to show that the
    // administrator's file beside ours is untouched byte for byte.
    static constexpr const char *kNeighbour = "[Resolve]\nFallbackDNS=192.0.2.53\n";

    QString root() const { return m_dir.filePath(QStringLiteral("root")); }
    QString bin() const { return m_dir.filePath(QStringLiteral("bin")); }
    QString systemctl() const { return bin() + QStringLiteral("/systemctl"); }
    QString dropIn() const { return root() + QStringLiteral("/etc/systemd/resolved.conf.d/60-halyard.conf"); }
    QString neighbour() const { return root() + QStringLiteral("/etc/systemd/resolved.conf.d/50-local.conf"); }
    // Inside the temporary directory but outside root, as the target of a link that leads out of
    // the scratch machine.
    QString elsewhere() const { return m_dir.filePath(QStringLiteral("elsewhere.conf")); }

    // Built from nothing and not from the test's own environment, so neither the user's PATH nor
    // other settings reach the scripts. The caller chooses PATH, which decides what programs they
    // can find.
    QProcessEnvironment environment(const QString &path) const
    {
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), path);
        env.insert(QStringLiteral("HALYARD_TEST_SYSTEMCTL_LOG"), log());
        return env;
    }

    // Protection switched on the way the app does it: the installed helper
    // writes its drop-in (a test run of it, below this root), pointing
    // resolved at a resolver or, with the engine's unit installed, at the engine.
    Ran switchOn(const QString &helper, bool throughEngine = false) const
    {
        QStringList args{QStringLiteral("--root"), root(), QStringLiteral("apply"), kQuad9};
        if (throughEngine) {
            // The engine's unit is put in place before the helper is asked to point resolved at
            // the engine.
            writeFile(root() + QStringLiteral("/usr/lib/systemd/system/halyard-engine.service"), "[Service]\n");
            args = QStringList{QStringLiteral("--root"), root(), QStringLiteral("apply-engine")};
        }
        const Ran ran = run(helper, args, environment(bin()));
        QFile::remove(log()); // only what comes after counts
        // The caller has to check the result: a failed switch-on would leave no drop-in, and a
        // removal would then seem to work.
        return ran;
    }

    QStringList systemctlCalls() const
    {
        // The log is made by the first call, so its absence means that systemctl wasn't run at
        // all.
        if (!QFileInfo::exists(log()))
            return {};
        return QString::fromUtf8(readFile(log())).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QString log() const { return m_dir.filePath(QStringLiteral("systemctl.log")); }

    // Takes everything with it when the MachineRig goes. This also makes the class impossible to
    // copy, so no two rigs share a directory.
    QTemporaryDir m_dir;
};

// The maintainer scripts the package is built with (CPack's control extras).
QString controlScript(const QString &name)
{
    // The list is separated by colons and joined at build time. Full paths are matched by file
    // name alone.
    for (const QString &path : QStringLiteral(HALYARD_DEBIAN_CONTROL_EXTRA).split(QLatin1Char(':')))
        if (QFileInfo(path).fileName() == name)
            return path;
    // An empty path isn't executable, so the caller's check catches a script that the package
    // doesn't have.
    return {};
}

} // namespace

// Installs once and then looks at the same staged tree from each test. The tests must leave that
// tree as it is, and those that change a machine do so in a MachineRig or a directory of their
// own.
class TestInstallLayout : public QObject {
    Q_OBJECT

    QTemporaryDir m_stage;
    // Empty until initTestCase has run. With a prefix of /usr it is the staging directory followed
    // by /usr.
    QString m_prefix;

    QString staged(const QString &relative) const { return m_prefix + QLatin1Char('/') + relative; }

private slots:
    // Qt Test runs this before the others and skips them when it fails, so they may count on a
    // complete installation.
    void initTestCase()
    {
        QProcess install;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // DESTDIR goes in front of the absolute install paths, so files land in the stage while
        // the paths written into them remain those of a real installation.
        env.insert(QStringLiteral("DESTDIR"), m_stage.path());
        install.setProcessEnvironment(env);
        // CMake's output and errors are read as one stream, so a failure shows both in the order
        // they came.
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(QStringLiteral(HALYARD_CMAKE_COMMAND),
                      {QStringLiteral("--install"), qEnvironmentVariable("HALYARD_BUILD_DIR")});
        QVERIFY(install.waitForFinished(120000));
        QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0,
                 install.readAll().constData());
        m_prefix = m_stage.path() + QStringLiteral(HALYARD_INSTALL_PREFIX);
    }

    void theProgramFindsItsAppLibrary()
    {
        const QString program = staged(QStringLiteral(HALYARD_INSTALL_BINDIR "/halyard"));
        QVERIFY(QFileInfo(program).isExecutable());
        const QString library = staged(QStringLiteral(HALYARD_INSTALL_LIBDIR "/halyard/libhalyard_app.so"));
        QVERIFY(QFileInfo::exists(library));
        // The loader itself, not a guess: where does the staged program's
        // app library come from?
        QProcess ldd;
        // ldd has the dynamic loader resolve the libraries for this very file, including the
        // search path stored in it.
        ldd.start(QStringLiteral("ldd"), {program});
        QVERIFY(ldd.waitForFinished(30000));
        const QString linked = QString::fromUtf8(ldd.readAllStandardOutput());
        // Taken over all libraries, so another missing dependency fails here too, with the whole
        // list in the message.
        QVERIFY2(!linked.contains(QLatin1String("not found")), qPrintable(linked));
        // Captures the path between the arrow and the next space, after which ldd prints the load
        // address.
        const QRegularExpression line(QStringLiteral("libhalyard_app\\.so => (\\S+) "));
        const QRegularExpressionMatch found = line.match(linked);
        QVERIFY2(found.hasMatch(), qPrintable(linked));
        // Canonical on both sides, because a search path relative to the program can give a path
        // with ".." in it, and library directories may be links. This also rules out a copy from
        // the build tree or the system.
        QCOMPARE(QFileInfo(found.captured(1)).canonicalFilePath(), QFileInfo(library).canonicalFilePath());
    }

    // Three parties have to agree on one path: the install rules, the host that starts the helper
    // and the polkit action that allows it. The host's answer is taken as the measure for the
    // other two.
    void theHelperIsWhereTheHostAndThePolicyLook()
    {
        const QString path = PkexecRunner::installedHelperPath();
        QVERIFY(path.startsWith(QStringLiteral(HALYARD_INSTALL_PREFIX "/")));
        // The host knows the path of a real installation, so the stage is put in front to find the
        // file here.
        const QFileInfo helper(m_stage.path() + path);
        QVERIFY2(helper.isExecutable(), qPrintable(helper.filePath()));
        // Run as root: nobody but its owner may change it.
        QVERIFY(!(helper.permissions() & (QFile::WriteGroup | QFile::WriteOther)));

        QString error;
        const auto actions = policyActions(
            staged(QStringLiteral(HALYARD_INSTALL_DATADIR "/polkit-1/actions/org.halyard.dns-helper.policy")), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // QCOMPARE leaves the test on a mismatch, which also guards the indexing below. A second
        // action would widen what the helper's policy grants.
        QCOMPARE(actions.size(), 1);
        QCOMPARE(actions[0].id, QStringLiteral("org.halyard.dns-helper.configure"));
        QCOMPARE(actions[0].allowActive, QStringLiteral("auth_admin_keep"));
        // Compared without the stage: polkit matches the program by its final path, and a staged
        // path in the policy would never match on a user's machine.
        QCOMPARE(actions[0].execPath, path);
        // Only the engine's own action has an owner: nobody else may ask polkit
        // about another user's right to change the system's DNS.
        QVERIFY(actions[0].owners.isEmpty());
    }

    void theEntriesPointAtWhatWasInstalled()
    {
        const auto menu = desktopEntry(staged(QStringLiteral(HALYARD_INSTALL_DATADIR "/applications/halyard.desktop")));
        QCOMPARE(menu.value(QStringLiteral("Type")), QStringLiteral("Application"));
        // A bare name, looked up on PATH by the desktop, so the program must be installed in the
        // bindir under just this name, as checked next.
        QCOMPARE(menu.value(QStringLiteral("Exec")), QStringLiteral("halyard"));
        QVERIFY(QFileInfo(staged(QStringLiteral(HALYARD_INSTALL_BINDIR "/halyard"))).isExecutable());
        QVERIFY(QFileInfo(staged(QStringLiteral(HALYARD_INSTALL_BINDIR "/halyard-cli"))).isExecutable());

        // The icon's file name is built from the entry's own Icon key, so renaming either one
        // without the other fails here.
        const QString icon = staged(QStringLiteral(HALYARD_INSTALL_DATADIR "/icons/hicolor/scalable/apps/") +
                                    menu.value(QStringLiteral("Icon")) + QStringLiteral(".svg"));
        QFile svg(icon);
        QVERIFY2(svg.open(QIODevice::ReadOnly), qPrintable(icon));
        QXmlStreamReader xml(&svg);
        // Parses as far as the root element, enough to show that the file is an SVG and not, say,
        // an empty one.
        QVERIFY(xml.readNextStartElement());
        QCOMPARE(xml.name(), QLatin1String("svg"));

        // Installed, but where no session starts it: the user opts in by
        // copying it to ~/.config/autostart.
        const auto autostart =
            desktopEntry(staged(QStringLiteral(HALYARD_INSTALL_DATADIR "/halyard/autostart/halyard.desktop")));
        QCOMPARE(autostart.value(QStringLiteral("Exec")), QStringLiteral("halyard"));
        QCOMPARE(autostart.value(QStringLiteral("Type")), QStringLiteral("Application"));
        // A session ignores an autostart entry that is marked Hidden, so a copy made by the user
        // would do nothing.
        QVERIFY(!autostart.contains(QStringLiteral("Hidden")));
    }

    // Compares the installed pages with the sources one by one, then names a few that have to
    // exist, so the test doesn't pass because the source directory was empty.
    void theLegalPagesLieWhereTheProgramLooks()
    {
        // The app finds them from its own place: <bindir>/../share/halyard/legal.
        const QDir programDir = QFileInfo(staged(QStringLiteral(HALYARD_INSTALL_BINDIR "/halyard"))).dir();
        // Written as the program would go from its own directory. cleanPath takes out the "..",
        // and because the start is the staged program, the result lies in the stage.
        const QString legal = QDir::cleanPath(programDir.filePath(QStringLiteral("../share/halyard/legal")));
        const QDir source(qEnvironmentVariable("HALYARD_SOURCE_DIR") + QStringLiteral("/docs/legal"));
        QStringList pages;
        QDirIterator it(source.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString relative = source.relativeFilePath(it.next());
            // A relative path, so this means the README at the top alone. One in a subdirectory
            // would be compared like any page.
            if (relative == QLatin1String("README.md")) {
                // Notes for whoever deploys the pages, not a page.
                QVERIFY(!QFileInfo::exists(legal + QStringLiteral("/README.md")));
                continue;
            }
            pages << relative;
            // Byte for byte, and for a page that wasn't installed the marker from readFile makes
            // the comparison fail.
            QCOMPARE(readFile(legal + QLatin1Char('/') + relative), readFile(source.filePath(relative)));
        }
        for (const char *page :
             {"en/terms/index.html", "en/privacy/index.html", "kosullar/index.html", "gizlilik/index.html"})
            QVERIFY2(pages.contains(QLatin1String(page)), page);
    }

    // One row for each way dpkg may call the script and each state it may find. The last three
    // columns tell what must be gone and which systemctl calls are expected.
    void removingThePackageSwitchesProtectionOff_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // The name of the variable through which the script is told its root. It matters which:
        // under HALYARD_MAINTSCRIPT_ROOT the scratch root counts as the running machine and
        // systemctl is called, under DPKG_ROOT it isn't.
        QTest::addColumn<QString>("rootVariable");
        QTest::addColumn<QString>("dropIn");    // "helper": written by the helper, "engine": the same
                                                // pointing at the engine, "link", or "none"
        QTest::addColumn<bool>("booted");       // systemd runs the machine
        QTest::addColumn<int>("systemctlExit"); // -1: no systemctl at all
        // Whether this run takes the drop-in away. It is false where there was none to begin with,
        // and the check allows for that.
        QTest::addColumn<bool>("removed");
        QTest::addColumn<bool>("reloaded");
        QTest::addColumn<bool>("engineRetired");

        const QString test = QStringLiteral("HALYARD_MAINTSCRIPT_ROOT");
        const QString dpkg = QStringLiteral("DPKG_ROOT");
        const QStringList remove{QStringLiteral("remove")};
        QTest::newRow("remove") << remove << test << "helper" << true << 0 << true << true << false;
        QTest::newRow("removed for a conflicting package")
            << QStringList{"remove", "in-favour", "halyard-next", "2.0.0"} << test << "helper" << true << 0 << true
            << true << false;
        QTest::newRow("a link in its place: the link goes, not its target")
            << remove << test << "link" << true << 0 << true << true << false;
        QTest::newRow("nothing in force: no reload")
            << remove << test << "none" << true << 0 << false << false << false;
        // The drop-in goes even when nobody can be told about it: removal and reload don't depend
        // on each other.
        QTest::newRow("no systemctl") << remove << test << "helper" << true << -1 << true << false << false;
        QTest::newRow("not booted with systemd") << remove << test << "helper" << false << 0 << true << false << false;
        // The removal stands and the exit code is still 0, because a prerm that fails would leave
        // the user with a package that can't be removed.
        QTest::newRow("the reload fails") << remove << test << "helper" << true << 1 << true << true << false;
        // dpkg working on another root without chroot: that root's resolved
        // is not the one running here.
        QTest::newRow("another root") << remove << dpkg << "helper" << true << 0 << true << false << false;
        QTest::newRow("the engine: resolved lets go, then the engine stops")
            << remove << test << "engine" << true << 0 << true << true << true;
        // Every systemctl call exits with 1 in this row, so it also shows that a failed reload
        // doesn't keep the script from stopping the engine.
        QTest::newRow("the engine will not stop") << remove << test << "engine" << true << 1 << true << true << true;
        QTest::newRow("the engine on another root")
            << remove << dpkg << "engine" << true << 0 << true << false << false;
        QTest::newRow("the engine, not booted with systemd")
            << remove << test << "engine" << false << 0 << true << false << false;
        // In an upgrade the old package's prerm runs too, with "upgrade" as its first argument.
        // Taking the drop-in away here would switch protection off at each new version.
        QTest::newRow("the engine through an upgrade")
            << QStringList{"upgrade", "1.0.1"} << test << "engine" << true << 0 << false << false << false;
        QTest::newRow("upgrade") << QStringList{"upgrade", "1.0.1"} << test << "helper" << true << 0 << false << false
                                 << false;
        QTest::newRow("failed upgrade") << QStringList{"failed-upgrade", "1.0.0", "1.0.1"} << test << "helper" << true
                                        << 0 << false << false << false;
        QTest::newRow("deconfigure") << QStringList{"deconfigure", "in-favour", "other", "1.0"} << test << "helper"
                                     << true << 0 << false << false << false;
    }

    // Runs the real prerm against a scratch machine prepared by the row, then looks at four
    // things: the exit and its messages, the drop-in, the systemctl calls and the files that
    // belong to others.
    void removingThePackageSwitchesProtectionOff()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, rootVariable);
        QFETCH(QString, dropIn);
        QFETCH(bool, booted);
        QFETCH(int, systemctlExit);
        QFETCH(bool, removed);
        QFETCH(bool, reloaded);
        QFETCH(bool, engineRetired);

        const QString prerm = controlScript(QStringLiteral("prerm"));
        QVERIFY2(QFileInfo(prerm).isExecutable(), qPrintable(prerm));

        MachineRig machine;
        // Written by the installed helper and not by hand, so the test fails if the helper and the
        // script ever disagree about the path.
        if (dropIn == QLatin1String("helper") || dropIn == QLatin1String("engine")) {
            const Ran on = machine.switchOn(m_stage.path() + PkexecRunner::installedHelperPath(),
                                            dropIn == QLatin1String("engine"));
            QVERIFY2(on.exitCode == 0, qPrintable(on.err));
            QVERIFY(QFileInfo(machine.dropIn()).isFile());
        } else if (dropIn == QLatin1String("link")) {
            writeFile(machine.elsewhere(), "[Resolve]\nDNSOverTLS=yes\n");
            // The directory is there already, as the MachineRig wrote the administrator's file
            // into it.
            QVERIFY(QFile::link(machine.elsewhere(), machine.dropIn()));
        }
        // The existence of this directory is the usual test for a machine that was booted with
        // systemd.
        if (booted)
            QVERIFY(QDir().mkpath(machine.root() + QStringLiteral("/run/systemd/system")));
        // PATH will hold the bin directory alone, so with the file gone there is no systemctl to
        // be found.
        if (systemctlExit < 0)
            QVERIFY(QFile::remove(machine.systemctl()));

        // The bin directory is the whole PATH here, which keeps the script from reaching the real
        // systemctl of the machine that runs the tests.
        QProcessEnvironment env = machine.environment(machine.bin());
        env.insert(rootVariable, machine.root());
        // For -1 this gives 0, which plays no part, since that row has no systemctl to read it.
        env.insert(QStringLiteral("HALYARD_TEST_SYSTEMCTL_EXIT"), QString::number(qMax(systemctlExit, 0)));
        const Ran ran = run(prerm, arguments, env);

        // Never a failed removal on account of resolved; a word only when a
        // reload was asked for and failed.
        QCOMPARE(ran.exitCode, 0);
        // Silent for 0 and for -1: a missing systemctl isn't worth a message, a failed one is.
        QCOMPARE(ran.err.isEmpty(), systemctlExit <= 0);
        // With "remove" the path is empty and true is expected. With "upgrade" the file is still
        // there and false is expected. With "none" nothing was there, so true is right although
        // removed is false.
        QCOMPARE(!presentOrLink(machine.dropIn()), removed || dropIn == QLatin1String("none"));
        // Built in the order required: resolved must let go of the engine before it stops, or the
        // machine would have no working resolver in between. Comparing whole lists also catches
        // extra calls.
        QStringList calls;
        if (reloaded)
            calls << kReload;
        if (engineRetired)
            calls << kRetireEngine;
        QCOMPARE(machine.systemctlCalls(), calls);
        QCOMPARE(readFile(machine.neighbour()), QByteArray(MachineRig::kNeighbour));
        // The link was removed, not followed: its target has to be as it was written.
        if (dropIn == QLatin1String("link"))
            QCOMPARE(readFile(machine.elsewhere()), QByteArray("[Resolve]\nDNSOverTLS=yes\n"));
    }

    // The package as users get it: built by CPack, installed into a scratch
    // root by dpkg, reinstalled (an upgrade to itself), then removed.
    void thePackageRemovesTheDropInOnRemovalOnly()
    {
        QTemporaryDir out;
        QProcess cpack;
        cpack.setProcessChannelMode(QProcess::MergedChannels);
        // CPack works from the configuration in the build directory but puts its results in ours,
        // so no package from an earlier build can be mistaken for this one.
        cpack.start(QStringLiteral(HALYARD_CPACK_COMMAND),
                    {QStringLiteral("--config"), qEnvironmentVariable("HALYARD_BUILD_DIR") + "/CPackConfig.cmake",
                     QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), out.path()});
        QVERIFY(cpack.waitForFinished(240000));
        QVERIFY2(cpack.exitStatus() == QProcess::NormalExit && cpack.exitCode() == 0, cpack.readAll().constData());
        const QStringList debs = QDir(out.path()).entryList({QStringLiteral("halyard_*.deb")}, QDir::Files);
        // Exactly one, so there is no question which package the rest of the test is about.
        QCOMPARE(debs.size(), 1);
        const QString deb = out.filePath(debs.first());

        const QString control = out.filePath(QStringLiteral("control"));
        const QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
        // Unpacks the control files alone, without installing, so this part needs no root.
        QCOMPARE(run(QStringLiteral("dpkg-deb"), {QStringLiteral("-e"), deb, control}, system).exitCode, 0);
        for (const QString &script : {QStringLiteral("prerm"), QStringLiteral("postinst"), QStringLiteral("postrm")}) {
            const QString packaged = control + QLatin1Char('/') + script;
            // The scripts in the package are the same ones the test above runs directly, so what
            // was shown there holds for the package.
            QCOMPARE(readFile(packaged), readFile(controlScript(script)));
            struct stat st {};
            QCOMPARE(::stat(QFile::encodeName(packaged).constData(), &st), 0);
            // Compared with the set-user, set-group and sticky bits included, so none of these may
            // be set either. The casts give both sides the same type for QCOMPARE.
            QCOMPARE(int(st.st_mode & 07777), 0755);
        }

        // What comes before has been checked by now for any user. The rest runs for root alone,
        // and the skip shows in the results.
        if (::geteuid() != 0)
            QSKIP("dpkg installs into a scratch root only as root");
        MachineRig machine;
        // Protection is on before the package first arrives in this root, so both installations
        // below have something they must leave alone.
        const Ran on = machine.switchOn(m_stage.path() + PkexecRunner::installedHelperPath());
        QVERIFY2(on.exitCode == 0, qPrintable(on.err));
        QVERIFY(QDir().mkpath(machine.root() + QStringLiteral("/var/lib/dpkg/info")));
        QVERIFY(QDir().mkpath(machine.root() + QStringLiteral("/var/lib/dpkg/updates")));
        // Together with the two directories above, this is the database dpkg expects. The empty
        // status file says that no package is installed.
        writeFile(machine.root() + QStringLiteral("/var/lib/dpkg/status"), "");
        // Without chroot, so the scripts run with DPKG_ROOT set; the recording
        // systemctl first on PATH would catch a reload of this machine's resolved.
        // dpkg insists on finding ldconfig and start-stop-daemon, in sbin.
        QProcessEnvironment env = machine.environment(machine.bin() + QLatin1Char(':') + system.value("PATH") +
                                                      QStringLiteral(":/usr/sbin:/sbin"));
        // The log goes into the scratch root as well. The empty database can satisfy no
        // dependency, hence force-depends, and the root holds no shell to run scripts in, hence
        // the scripts run without chroot.
        const auto dpkg = [&](const QStringList &what) {
            return run(QStringLiteral("dpkg"),
                       QStringList{QStringLiteral("--root=") + machine.root(),
                                   QStringLiteral("--log=") + machine.root() + QStringLiteral("/dpkg.log"),
                                   QStringLiteral("--force-script-chrootless"), QStringLiteral("--force-depends")} +
                           what,
                       env, 120000);
        };
        // The first pass is a new installation. The second finds the same version installed and
        // goes through the upgrade steps, old prerm included.
        for (int install = 0; install < 2; ++install) {
            const Ran installed = dpkg({QStringLiteral("--install"), deb});
            QVERIFY2(installed.exitCode == 0, qPrintable(installed.err));
            QVERIFY2(QFileInfo(machine.dropIn()).isFile(), "an upgrade keeps protection as it was");
        }
        // The engine's user, made once by the package, whatever the upgrades.
        const QStringList users = QString::fromUtf8(readFile(machine.root() + QStringLiteral("/etc/passwd")))
                                      .split(QLatin1Char('\n'))
                                      .filter(QRegularExpression(QStringLiteral("^halyard-engine:")));
        // Two would mean that the second pass added the user again, none that the package didn't
        // make it.
        QCOMPARE(users.size(), 1);
        // The engine's user must have no login shell. Either place is accepted, since systems
        // differ in where nologin lies.
        QVERIFY2(users.first().endsWith(QLatin1String(":/usr/sbin/nologin")) ||
                     users.first().endsWith(QLatin1String(":/sbin/nologin")),
                 qPrintable(users.first()));
        // What the engine kept, where systemd keeps a dynamic user's state,
        // beside another service's.
        const QString state = machine.root() + QStringLiteral("/var/lib/private/halyard-engine");
        const QString stateLink = machine.root() + QStringLiteral("/var/lib/halyard-engine");
        const QString otherState = machine.root() + QStringLiteral("/var/lib/private/other/kept");
        writeFile(state + QStringLiteral("/tables/ads.bin"), "0.0.0.0 ads.example\n");
        writeFile(state + QStringLiteral("/config.json"), "{}");
        writeFile(otherState, "theirs");
        // A relative link, resolved from the directory it lies in, so it stays inside the scratch
        // root. An absolute one would point at the real machine's directory.
        QVERIFY(QFile::link(QStringLiteral("private/halyard-engine"), stateLink));

        const Ran removed = dpkg({QStringLiteral("--remove"), QStringLiteral("halyard")});
        QVERIFY2(removed.exitCode == 0, qPrintable(removed.err));
        QVERIFY(!presentOrLink(machine.dropIn()));
        QVERIFY(!QFileInfo::exists(machine.root() + PkexecRunner::installedHelperPath()));
        QCOMPARE(readFile(machine.neighbour()), QByteArray(MachineRig::kNeighbour));
        // Covers both installations and the removal: switchOn cleared the log, and since then no
        // script may have called systemctl for a root that isn't the running machine.
        QCOMPARE(machine.systemctlCalls(), QStringList{});
        // Removal and purge are kept apart as Debian does it: the program goes now, while what it
        // stored waits for the purge.
        QVERIFY2(QFileInfo::exists(state + QStringLiteral("/config.json")), "removal keeps the engine's state");

        // Purge leaves nothing of the engine's behind, and nothing else goes.
        const Ran purged = dpkg({QStringLiteral("--purge"), QStringLiteral("halyard")});
        QVERIFY2(purged.exitCode == 0, qPrintable(purged.err));
        QVERIFY(!presentOrLink(state));
        // Asked with presentOrLink because the target is gone by now, and a plain existence check
        // would miss a link left dangling.
        QVERIFY(!presentOrLink(stateLink));
        // The neighbour shares the private directory, so the purge may remove the engine's own
        // directory but not its parent.
        QCOMPARE(readFile(otherState), QByteArray("theirs"));
        // The colon ends the name field of both databases, so this looks for the entry itself and
        // not for a longer name that begins the same way.
        for (const char *database : {"/etc/passwd", "/etc/group"})
            QVERIFY2(!readFile(machine.root() + QLatin1String(database)).contains("halyard-engine:"), database);
    }

    void nothingLandsOutsideThePrefix()
    {
        QStringList outside;
        // Hidden takes in dot files, and System takes in broken links and special files, which a
        // plain listing would leave out.
        QDirIterator it(m_stage.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            // The added slash matters: with a prefix of /usr, a file below /usrlocal would
            // otherwise pass as inside.
            if (!file.startsWith(m_prefix + QLatin1Char('/')))
                outside << file;
        }
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1Char('\n'))));
        // The listing above sees files but not directories, so an empty autostart directory has to
        // be asked for by name.
        QVERIFY(!QFileInfo::exists(m_stage.path() + QStringLiteral("/etc/xdg/autostart")));
    }
};

// Runs without a display, as the tests need no more than processes and files.
QTEST_GUILESS_MAIN(TestInstallLayout)
#include "test_install_layout.moc"
