// halyard-dns-helper as built, run against a temporary root with a recording
// systemctl as the only program on its PATH: what it writes, what it asks
// systemctl to do, and everything it refuses.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>
#include <sys/stat.h>

namespace {

const QString kQuad9 = QStringLiteral("https://dns.quad9.net/dns-query");
const QString kReload = QStringLiteral("try-reload-or-restart systemd-resolved.service");
const QString kEnableEngine = QStringLiteral("enable --now halyard-engine.service");
const QString kDisableEngine = QStringLiteral("disable --now halyard-engine.service");
const QByteArray kEngineDropIn = "# Written by halyard-dns-helper when Halyard's protection was approved;\n"
                                 "# removed when it is switched off. Do not edit: Halyard rewrites it.\n"
                                 "# Every lookup goes to Halyard's engine on this machine, which sends it on\n"
                                 "# encrypted; the hop to it never leaves the machine, so no TLS on it.\n"
                                 "[Resolve]\n"
                                 "DNS=\n"
                                 "DNS=127.0.0.153\n"
                                 "DNSOverTLS=no\n"
                                 "Domains=~.\n";

struct Ran {
    int exitCode = -1;
    QString out;
    QString err;
};

// A root with systemd-resolved "installed" (or not), a systemctl that notes
// its arguments and exits as told, and the helper run inside it.
class HelperRig {
public:
    explicit HelperRig(bool resolvedInstalled = true)
    {
        QDir().mkpath(root());
        QDir().mkpath(bin());
        QDir().mkpath(m_dir.filePath(QStringLiteral("nothing")));
        if (resolvedInstalled) {
            QDir().mkpath(root() + QStringLiteral("/usr/lib/systemd"));
            writeFile(root() + QStringLiteral("/usr/lib/systemd/systemd-resolved"), "");
        }
        // No PATH lookups inside: the helper's PATH holds only this directory.
        writeFile(bin() + QStringLiteral("/systemctl"), "#!/bin/sh\n"
                                                        "echo \"$*\" >> \"$HALYARD_TEST_SYSTEMCTL_LOG\"\n"
                                                        "[ \"$1\" = \"$HALYARD_TEST_SYSTEMCTL_FAIL\" ] && exit 5\n"
                                                        "exit \"${HALYARD_TEST_SYSTEMCTL_EXIT:-0}\"\n");
        QFile::setPermissions(bin() + QStringLiteral("/systemctl"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The engine's unit where a package puts it (`dir` below the root), or a
    // link standing in for it.
    void installEngine(const QString &dir = QStringLiteral("/usr/lib/systemd/system"))
    {
        QDir().mkpath(root() + dir);
        writeFile(root() + dir + QStringLiteral("/halyard-engine.service"), "[Service]\n");
    }

    // The largest file the helper may write (its RLIMIT_FSIZE).
    rlim_t fileSizeLimit = RLIM_INFINITY;

    QString root() const { return m_dir.filePath(QStringLiteral("root")); }
    QString bin() const { return m_dir.filePath(QStringLiteral("bin")); }
    QString elsewhere() const { return m_dir.filePath(QStringLiteral("elsewhere")); }
    QString dropInDir() const { return root() + QStringLiteral("/etc/systemd/resolved.conf.d"); }
    QString dropIn() const { return dropInDir() + QStringLiteral("/60-halyard.conf"); }

    // `args` follow "--root <root>"; ROOT in them stands for the root itself.
    Ran run(const QStringList &args, QProcessEnvironment extra = {}, bool withRoot = true, int umaskBits = 022)
    {
        QProcess helper;
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), bin());
        env.insert(QStringLiteral("HALYARD_TEST_SYSTEMCTL_LOG"), m_dir.filePath(QStringLiteral("systemctl.log")));
        for (const QString &key : extra.keys())
            env.insert(key, extra.value(key));
        helper.setProcessEnvironment(env);
        helper.setChildProcessModifier([umaskBits, limit = fileSizeLimit] {
            ::umask(mode_t(umaskBits));
            if (limit != RLIM_INFINITY) {
                const rlimit size{limit, limit};
                ::setrlimit(RLIMIT_FSIZE, &size);
            }
        });
        QStringList all;
        if (withRoot)
            all << QStringLiteral("--root") << root();
        for (QString arg : args)
            all << arg.replace(QStringLiteral("ROOT"), root());
        helper.start(QStringLiteral(HALYARD_DNS_HELPER_BINARY), all);
        if (!helper.waitForFinished(30000))
            return {};
        return Ran{helper.exitStatus() == QProcess::NormalExit ? helper.exitCode() : -1,
                   QString::fromUtf8(helper.readAllStandardOutput()), QString::fromUtf8(helper.readAllStandardError())};
    }

    QStringList systemctlCalls() const
    {
        QFile log(m_dir.filePath(QStringLiteral("systemctl.log")));
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(absent)");
    }
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    static int mode(const QString &path)
    {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    }

private:
    QTemporaryDir m_dir;
};

QByteArray expectedDropIn(const QByteArray &dotHost, const QList<QByteArray> &addresses)
{
    QByteArray text = "# Written by halyard-dns-helper when Halyard's protection was approved;\n"
                      "# removed when it is switched off. Do not edit: Halyard rewrites it.\n"
                      "[Resolve]\n"
                      "DNS=\n";
    for (const QByteArray &address : addresses)
        text += "DNS=" + address + "#" + dotHost + "\n";
    return text + "DNSOverTLS=yes\nDomains=~.\n";
}

QProcessEnvironment envWith(const QString &key, const QString &value)
{
    QProcessEnvironment env;
    env.insert(key, value);
    return env;
}

} // namespace

class TestDnsHelper : public QObject {
    Q_OBJECT

private slots:
    void writesTheResolversDropInAndReloadsResolved_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("quad9") << kQuad9
                               << expectedDropIn("dns.quad9.net",
                                                 {"9.9.9.9", "149.112.112.112", "2620:fe::fe", "2620:fe::9"});
        QTest::newRow("cloudflare") << QStringLiteral("https://cloudflare-dns.com/dns-query")
                                    << expectedDropIn(
                                           "cloudflare-dns.com",
                                           {"1.1.1.1", "1.0.0.1", "2606:4700:4700::1111", "2606:4700:4700::1001"});
        QTest::newRow("google") << QStringLiteral("https://dns.google/dns-query")
                                << expectedDropIn("dns.google", {"8.8.8.8", "8.8.4.4", "2001:4860:4860::8888",
                                                                 "2001:4860:4860::8844"});
    }
    void writesTheResolversDropInAndReloadsResolved()
    {
        QFETCH(QString, url);
        QFETCH(QByteArray, expected);
        HelperRig rig;
        // A caller's umask that would hide the file from resolved's own user.
        const Ran ran = rig.run({QStringLiteral("apply"), url}, {}, true, 077);
        QVERIFY2(ran.exitCode == 0, qPrintable(ran.err));
        QCOMPARE(HelperRig::readFile(rig.dropIn()), expected);
        QCOMPARE(HelperRig::mode(rig.dropIn()), 0644);
        for (const QString &dir :
             {QStringLiteral("/etc"), QStringLiteral("/etc/systemd"), QStringLiteral("/etc/systemd/resolved.conf.d")})
            QCOMPARE(HelperRig::mode(rig.root() + dir), 0755);
        QCOMPARE(rig.systemctlCalls(), QStringList{kReload});
        QVERIFY(ran.out.contains(QLatin1String("over DNS-over-TLS")));
        // The temporary file went with the rename.
        QCOMPARE(QDir(rig.dropInDir()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList{QStringLiteral("60-halyard.conf")});
    }

    void anotherResolverReplacesTheFileAndRemoveLeavesOthersAlone()
    {
        HelperRig rig;
        QVERIFY(rig.run({QStringLiteral("apply"), kQuad9}).exitCode == 0);
        HelperRig::writeFile(rig.dropInDir() + QStringLiteral("/50-admin.conf"), "[Resolve]\nDNSSEC=yes\n");
        const Ran google = rig.run({QStringLiteral("apply"), QStringLiteral("https://dns.google/dns-query")});
        QCOMPARE(google.exitCode, 0);
        QVERIFY(HelperRig::readFile(rig.dropIn()).contains("DNS=8.8.8.8#dns.google\n"));
        QVERIFY(!HelperRig::readFile(rig.dropIn()).contains("quad9"));

        const Ran removed = rig.run({QStringLiteral("remove")});
        QVERIFY2(removed.exitCode == 0, qPrintable(removed.err));
        QVERIFY(!QFileInfo::exists(rig.dropIn()));
        QCOMPARE(HelperRig::readFile(rig.dropInDir() + QStringLiteral("/50-admin.conf")),
                 QByteArray("[Resolve]\nDNSSEC=yes\n"));
        QCOMPARE(rig.systemctlCalls(), (QStringList{kReload, kReload, kReload}));

        // Nothing left to remove: success, and resolved is not bothered.
        const Ran again = rig.run({QStringLiteral("remove")});
        QCOMPARE(again.exitCode, 0);
        QVERIFY(again.out.contains(QLatin1String("nothing to remove")));
        QCOMPARE(rig.systemctlCalls().size(), 3);
        // Nor on a machine that never had the directory.
        HelperRig bare;
        QCOMPARE(bare.run({QStringLiteral("remove")}).exitCode, 0);
        QVERIFY(bare.systemctlCalls().isEmpty());
        QVERIFY(!QFileInfo::exists(bare.root() + QStringLiteral("/etc")));
    }

    void refusesAnythingItWasNotMadeFor_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("withRoot");
        QTest::addColumn<QString>("pkexecUid");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says");
        const QString noPkexec;
        QTest::newRow("nothing") << QStringList{} << true << noPkexec << 64 << "usage: halyard-dns-helper";
        QTest::newRow("unknown command") << QStringList{"enable"} << true << noPkexec << 64
                                         << "unknown command 'enable'";
        QTest::newRow("apply without URL")
            << QStringList{"apply"} << true << noPkexec << 64 << "needs the resolver's DoH URL";
        QTest::newRow("extra after apply")
            << QStringList{"apply", kQuad9, "9.9.9.9"} << true << noPkexec << 64 << "unexpected argument '9.9.9.9'";
        QTest::newRow("extra after apply-engine")
            << QStringList{"apply-engine", "127.0.0.1"} << true << noPkexec << 64 << "unexpected argument '127.0.0.1'";
        QTest::newRow("extra after remove")
            << QStringList{"remove", "now"} << true << noPkexec << 64 << "unexpected argument 'now'";
        QTest::newRow("unknown URL") << QStringList{"apply", "https://evil.example/dns-query"} << true << noPkexec << 65
                                     << "not a resolver this helper knows";
        QTest::newRow("URL with a trailing slash")
            << QStringList{"apply", kQuad9 + "/"} << true << noPkexec << 65 << "not a resolver";
        QTest::newRow("URL in capitals") << QStringList{"apply", "https://DNS.QUAD9.NET/dns-query"} << true << noPkexec
                                         << 65 << "not a resolver";
        QTest::newRow("an address instead")
            << QStringList{"apply", "9.9.9.9#dns.quad9.net"} << true << noPkexec << 65 << "not a resolver";
        // Bytes that would forge a second line in a log come back escaped.
        QTest::newRow("control bytes") << QStringList{"apply", "x\nhalyard-dns-helper: wrote /etc/passwd"} << true
                                       << noPkexec << 65 << "'x\\x0ahalyard-dns-helper: wrote";
        QTest::newRow("another root through pkexec") << QStringList{"apply", kQuad9} << true << QStringLiteral("1000")
                                                     << 64 << "refused when run through pkexec";
        QTest::newRow("relative root") << QStringList{"--root", "root", "apply", kQuad9} << false << noPkexec << 64
                                       << "--root needs an absolute directory";
        QTest::newRow("root twice") << QStringList{"--root", "ROOT", "apply", kQuad9} << true << noPkexec << 64
                                    << "unknown command '--root'";
    }
    void refusesAnythingItWasNotMadeFor()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, withRoot);
        QFETCH(QString, pkexecUid);
        QFETCH(int, status);
        QFETCH(QString, says);
        HelperRig rig;
        const Ran ran = rig.run(
            args, pkexecUid.isEmpty() ? QProcessEnvironment() : envWith(QStringLiteral("PKEXEC_UID"), pkexecUid),
            withRoot);
        QCOMPARE(ran.exitCode, status);
        QVERIFY2(ran.err.startsWith(QLatin1String("halyard-dns-helper: ")) && ran.err.contains(says),
                 qPrintable(ran.err));
        QCOMPARE(ran.err.count(QLatin1Char('\n')), 1);
        QVERIFY(!QFileInfo::exists(rig.root() + QStringLiteral("/etc")));
        QVERIFY(rig.systemctlCalls().isEmpty());
    }

    // A server outside the table: its name as given, its addresses spelled
    // the one canonical way, and nothing else.
    void writesACheckedDotServer()
    {
        HelperRig rig;
        const Ran ran = rig.run({"apply-dot", "Dot-1.example.net", "192.0.2.7", "2001:DB8:0:0::7", "::ffff:192.0.2.8"});
        QVERIFY2(ran.exitCode == 0, qPrintable(ran.err));
        const QByteArray expected =
            expectedDropIn("Dot-1.example.net", {"192.0.2.7", "2001:db8::7", "::ffff:192.0.2.8"});
        QCOMPARE(HelperRig::readFile(rig.dropIn()), expected);
        QCOMPARE(HelperRig::mode(rig.dropIn()), 0644);
        QCOMPARE(rig.systemctlCalls(), QStringList{kReload});
        QVERIFY2(ran.out.contains(QLatin1String("to Dot-1.example.net over DNS-over-TLS")), qPrintable(ran.out));

        // A hostile request afterwards leaves the file as it was.
        const Ran refused = rig.run({"apply-dot", "evil.example.net", "192.0.2.9\nDNSOverTLS=no"});
        QCOMPARE(refused.exitCode, 65);
        QCOMPARE(HelperRig::readFile(rig.dropIn()), expected);
        QCOMPARE(rig.systemctlCalls(), QStringList{kReload});

        // The longest name there may be, and the most addresses.
        const QString longest = QString(63, QLatin1Char('a')) + "." + QString(63, QLatin1Char('b')) + "." +
                                QString(63, QLatin1Char('c')) + "." + QString(57, QLatin1Char('d')) + ".net";
        QCOMPARE(longest.size(), 253);
        QStringList most{"apply-dot", longest};
        for (int i = 1; i <= 8; ++i)
            most << QStringLiteral("192.0.2.%1").arg(i);
        QVERIFY2(rig.run(most).exitCode == 0, "the longest name and eight addresses were refused");
        QVERIFY(HelperRig::readFile(rig.dropIn()).contains("DNS=192.0.2.8#" + longest.toLatin1() + "\n"));
    }

    // Everything of the caller's that could end a line, start a key or a
    // comment, name an interface or a port, or pass for an address without
    // being one is refused before anything is written.
    void refusesEveryMalformedDotServer_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("says");
        const QString host = QStringLiteral("dot.example.net");
        const QString good = QStringLiteral("192.0.2.7");
        const QString notAHost = QStringLiteral("not a host name");
        const QString notAnAddress = QStringLiteral("not an IPv4 or IPv6 address");
        QTest::newRow("no address") << QStringList{"apply-dot", host} << 64 << "needs the server's host name";
        QTest::newRow("nothing") << QStringList{"apply-dot"} << 64 << "needs the server's host name";
        const QList<std::pair<const char *, QString>> hosts{
            {"newline and a key", host + "\nDNSOverTLS=no"},
            {"carriage return", host + "\r"},
            {"a key in the name", "DNSOverTLS=no"},
            {"equals", "dot=example.net"},
            {"space inside", "dot example.net"},
            {"leading space", " " + host},
            {"tab", host + "\t"},
            {"control byte", "dot\x01.example.net"},
            {"delete byte", "dot\x7f.example.net"},
            {"comment", host + "#evil"},
            {"semicolon", host + ";x"},
            {"zone", "dot%eth0.example.net"},
            {"brackets", "[dot.example.net]"},
            {"underscore", "dot_1.example.net"},
            {"non-ASCII", QStringLiteral("d\u00f6t.example.net")},
            {"one label", "localhost"},
            {"empty", ""},
            {"empty label", "dot..example.net"},
            {"trailing dot", "dot.example.net."},
            {"leading dot", ".example.net"},
            {"leading hyphen", "-dot.example.net"},
            {"trailing hyphen", "dot-.example.net"},
            {"label of 64", QString(64, QLatin1Char('a')) + ".net"},
            {"name of 254", QString(63, QLatin1Char('a')) + "." + QString(63, QLatin1Char('b')) + "." +
                                QString(63, QLatin1Char('c')) + "." + QString(58, QLatin1Char('d')) + ".net"},
            {"an address as name", "192.0.2.7"},
        };
        for (const auto &[name, bad] : hosts)
            QTest::newRow(name) << QStringList{"apply-dot", bad, good} << 65 << notAHost;
        const QList<std::pair<const char *, QString>> addresses{
            {"three parts", "1.2.3"},
            {"bad hex", "::g"},
            {"zone id", "fe80::1%eth0"},
            {"with a port", good + ":853"},
            {"in brackets", "[::1]"},
            {"with a name", good + "#x"},
            {"line break", good + "\nDNS=6.6.6.6"},
            {"carriage return", good + "\r"},
            {"leading space", " " + good},
            {"out of range", "256.1.1.1"},
            {"empty", ""},
            {"a name", "dns.example.net"},
        };
        for (const auto &[name, bad] : addresses)
            QTest::newRow(qPrintable(QStringLiteral("address: ") + name))
                << QStringList{"apply-dot", host, good, bad} << 65 << notAnAddress;
        QStringList nine{"apply-dot", host};
        for (int i = 1; i <= 9; ++i)
            nine << QStringLiteral("192.0.2.%1").arg(i);
        QTest::newRow("nine addresses") << nine << 65 << "at most 8";
    }
    void refusesEveryMalformedDotServer()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, says);
        HelperRig rig;
        const Ran ran = rig.run(args);
        QCOMPARE(ran.exitCode, status);
        QVERIFY2(ran.err.startsWith(QLatin1String("halyard-dns-helper: ")) && ran.err.contains(says),
                 qPrintable(ran.err));
        QCOMPARE(ran.err.count(QLatin1Char('\n')), 1);
        QVERIFY(!QFileInfo::exists(rig.root() + QStringLiteral("/etc")));
        QVERIFY(rig.systemctlCalls().isEmpty());
    }

    // A link anywhere on the way, or as the file itself, could turn a write
    // done as root into a write somewhere else.
    void refusesSymbolicLinksOnTheWay_data()
    {
        QTest::addColumn<QString>("linked");
        QTest::newRow("etc") << "etc";
        QTest::newRow("etc/systemd") << "etc/systemd";
        QTest::newRow("resolved.conf.d") << "etc/systemd/resolved.conf.d";
        QTest::newRow("the drop-in") << "etc/systemd/resolved.conf.d/60-halyard.conf";
    }
    void refusesSymbolicLinksOnTheWay()
    {
        QFETCH(QString, linked);
        HelperRig rig;
        // The same layout elsewhere, holding a file the link points at.
        const QString target = rig.elsewhere() + QLatin1Char('/') + linked;
        const bool isFile = linked.endsWith(QLatin1String(".conf"));
        QDir().mkpath(isFile ? QFileInfo(target).path() : target);
        const QString bait = isFile ? target : target + QStringLiteral("/bait");
        HelperRig::writeFile(bait, "precious\n");
        const QString link = rig.root() + QLatin1Char('/') + linked;
        QDir().mkpath(QFileInfo(link).path());
        QVERIFY(QFile::link(target, link));

        for (const QString &verb : {QStringLiteral("apply"), QStringLiteral("remove")}) {
            QStringList args{verb};
            if (verb == QLatin1String("apply"))
                args << kQuad9;
            const Ran ran = rig.run(args);
            QCOMPARE(ran.exitCode, 77);
            QVERIFY2(ran.err.contains(QLatin1String("is a symbolic link")), qPrintable(ran.err));
        }
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(HelperRig::readFile(bait), QByteArray("precious\n"));
        QCOMPARE(QDir(QFileInfo(bait).path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QFileInfo(bait).fileName()});
        QVERIFY(rig.systemctlCalls().isEmpty());
    }

    // A write cut short by a file-size limit fails like any failed write:
    // reported, the file in place kept, no temporary file left behind.
    void aFileSizeLimitFailsTheWriteAndLeavesNothingBehind()
    {
        HelperRig rig;
        QCOMPARE(rig.run({QStringLiteral("apply"), kQuad9}).exitCode, 0);
        const QByteArray before = HelperRig::readFile(rig.dropIn());
        rig.fileSizeLimit = 32;
        const Ran ran = rig.run({QStringLiteral("apply"), QStringLiteral("https://dns.google/dns-query")});
        QVERIFY2(ran.exitCode > 0, qPrintable(QString::number(ran.exitCode) + ran.err));
        QVERIFY2(ran.err.contains(QLatin1String("cannot write")), qPrintable(ran.err));
        QCOMPARE(HelperRig::readFile(rig.dropIn()), before);
        QCOMPARE(QDir(rig.dropInDir()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList{QStringLiteral("60-halyard.conf")});
    }

    void refusesADirectoryWhereTheFileGoes()
    {
        HelperRig rig;
        QDir().mkpath(rig.dropIn());
        const Ran ran = rig.run({QStringLiteral("apply"), kQuad9});
        QCOMPARE(ran.exitCode, 77);
        QVERIFY2(ran.err.contains(QLatin1String("not a regular file")), qPrintable(ran.err));
        QCOMPARE(rig.run({QStringLiteral("remove")}).exitCode, 77);
        QVERIFY(QFileInfo(rig.dropIn()).isDir());
    }

    void withoutResolvedNothingIsWrittenButAnOldFileStillGoes()
    {
        HelperRig rig(false);
        const Ran ran = rig.run({QStringLiteral("apply"), kQuad9});
        QCOMPARE(ran.exitCode, 69);
        QVERIFY2(ran.err.contains(QLatin1String("systemd-resolved is not installed")), qPrintable(ran.err));
        QVERIFY(!QFileInfo::exists(rig.root() + QStringLiteral("/etc")));

        QDir().mkpath(rig.dropInDir());
        HelperRig::writeFile(rig.dropIn(), "[Resolve]\n");
        QCOMPARE(rig.run({QStringLiteral("remove")}).exitCode, 0);
        QVERIFY(!QFileInfo::exists(rig.dropIn()));
        QVERIFY(rig.systemctlCalls().isEmpty());
    }

    // apply-engine: the engine runs (and will at boot) before resolved is
    // pointed at it; whatever stops that leaves resolved as it was.
    void applyEngineStartsTheEngineBeforeResolvedIsPointedAtIt_data()
    {
        QTest::addColumn<QString>("unitDir"); // empty: no engine installed
        QTest::addColumn<bool>("resolved");
        QTest::addColumn<QString>("failing"); // the systemctl verb that fails
        QTest::addColumn<int>("status");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QString>("says");
        const QString packaged = QStringLiteral("/usr/lib/systemd/system");
        QTest::newRow("packaged") << packaged << true << QString() << 0 << QStringList{kEnableEngine, kReload}
                                  << "sends every lookup to Halyard's engine on this machine";
        QTest::newRow("the administrator's copy") << QStringLiteral("/etc/systemd/system") << true << QString() << 0
                                                  << QStringList{kEnableEngine, kReload} << "Halyard's engine";
        QTest::newRow("no engine") << QString() << true << QString() << 72 << QStringList{}
                                   << "halyard-engine is not installed";
        QTest::newRow("no resolved") << packaged << false << QString() << 69 << QStringList{}
                                     << "systemd-resolved is not installed";
        QTest::newRow("the engine does not start")
            << packaged << true << QStringLiteral("enable") << 71 << QStringList{kEnableEngine}
            << "systemctl enable --now halyard-engine.service failed with status 5";
        QTest::newRow("resolved does not reload")
            << packaged << true << QStringLiteral("try-reload-or-restart") << 71 << QStringList{kEnableEngine, kReload}
            << "try-reload-or-restart systemd-resolved.service failed";
    }
    void applyEngineStartsTheEngineBeforeResolvedIsPointedAtIt()
    {
        QFETCH(QString, unitDir);
        QFETCH(bool, resolved);
        QFETCH(QString, failing);
        QFETCH(int, status);
        QFETCH(QStringList, calls);
        QFETCH(QString, says);
        HelperRig rig(resolved);
        if (!unitDir.isEmpty())
            rig.installEngine(unitDir);
        // What was in force before: a resolver over DNS-over-TLS.
        QCOMPARE(rig.run({QStringLiteral("apply"), kQuad9}).exitCode, resolved ? 0 : 69);
        const QByteArray before = HelperRig::readFile(rig.dropIn());
        const int callsBefore = rig.systemctlCalls().size();

        const Ran ran =
            rig.run({QStringLiteral("apply-engine")}, envWith(QStringLiteral("HALYARD_TEST_SYSTEMCTL_FAIL"), failing));
        QCOMPARE(ran.exitCode, status);
        QVERIFY2((status == 0 ? ran.out : ran.err).contains(says), qPrintable(ran.out + ran.err));
        QCOMPARE(rig.systemctlCalls().mid(callsBefore), calls);
        if (status == 0 || failing == QLatin1String("try-reload-or-restart")) {
            QCOMPARE(HelperRig::readFile(rig.dropIn()), kEngineDropIn);
            QCOMPARE(HelperRig::mode(rig.dropIn()), 0644);
        } else {
            QCOMPARE(HelperRig::readFile(rig.dropIn()), before);
        }
    }

    // Pointing resolved straight at a resolver, or switching off, retires the
    // engine only after resolved stopped sending it lookups; a machine without
    // the engine never hears of it, and an engine that will not stop is worth a
    // warning, not a failed switch-off.
    void leavingTheEngineStopsItOnceResolvedLetGo()
    {
        HelperRig rig;
        rig.installEngine(QStringLiteral("/lib/systemd/system"));
        QCOMPARE(rig.run({QStringLiteral("apply-engine")}).exitCode, 0);
        const Ran google = rig.run({QStringLiteral("apply"), QStringLiteral("https://dns.google/dns-query")});
        QVERIFY2(google.exitCode == 0, qPrintable(google.err));
        QVERIFY(HelperRig::readFile(rig.dropIn()).contains("DNS=8.8.8.8#dns.google\n"));
        QCOMPARE(rig.run({QStringLiteral("apply-engine")}).exitCode, 0);
        QCOMPARE(rig.run({QStringLiteral("remove")}).exitCode, 0);
        QVERIFY(!QFileInfo::exists(rig.dropIn()));
        QCOMPARE(rig.systemctlCalls(), (QStringList{kEnableEngine, kReload, kReload, kDisableEngine, kEnableEngine,
                                                    kReload, kReload, kDisableEngine}));

        const Ran stubborn = rig.run({QStringLiteral("remove")},
                                     envWith(QStringLiteral("HALYARD_TEST_SYSTEMCTL_FAIL"), QStringLiteral("disable")));
        QCOMPARE(stubborn.exitCode, 0);
        QVERIFY2(stubborn.err.contains(QLatin1String("warning: halyard-engine keeps running")),
                 qPrintable(stubborn.err));

        HelperRig withoutEngine;
        QCOMPARE(withoutEngine.run({QStringLiteral("apply"), kQuad9}).exitCode, 0);
        QCOMPARE(withoutEngine.run({QStringLiteral("remove")}).exitCode, 0);
        QCOMPARE(withoutEngine.systemctlCalls(), (QStringList{kReload, kReload}));

        // A masked unit (a link to /dev/null) is not an engine to start.
        HelperRig masked;
        QDir().mkpath(masked.root() + QStringLiteral("/etc/systemd/system"));
        QVERIFY(QFile::link(QStringLiteral("/dev/null"),
                            masked.root() + QStringLiteral("/etc/systemd/system/halyard-engine.service")));
        QCOMPARE(masked.run({QStringLiteral("apply-engine")}).exitCode, 72);
        QVERIFY(masked.systemctlCalls().isEmpty());
    }

    void aReloadThatFailsIsReported()
    {
        HelperRig rig;
        const Ran failed = rig.run({QStringLiteral("apply"), kQuad9},
                                   envWith(QStringLiteral("HALYARD_TEST_SYSTEMCTL_EXIT"), QStringLiteral("3")));
        QCOMPARE(failed.exitCode, 71);
        QVERIFY2(failed.err.contains(QLatin1String("systemctl try-reload-or-restart systemd-resolved.service failed "
                                                   "with status 3")),
                 qPrintable(failed.err));
        QCOMPARE(rig.systemctlCalls(), QStringList{kReload});

        HelperRig noSystemd;
        QFile::remove(noSystemd.bin() + QStringLiteral("/systemctl"));
        const Ran missing = noSystemd.run({QStringLiteral("apply"), kQuad9});
        QCOMPARE(missing.exitCode, 72);
        QVERIFY2(missing.err.contains(QLatin1String("systemctl not found")), qPrintable(missing.err));
    }
};

QTEST_GUILESS_MAIN(TestDnsHelper)
#include "test_dns_helper.moc"
