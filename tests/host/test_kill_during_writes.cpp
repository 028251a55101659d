// A process killed (SIGKILL) at any point while it writes the preferences
// and the saved DNS configuration: hundreds of times, at random moments.
// After each kill both read back as a whole value the writer once wrote,
// never a torn one, and a key it did not touch is still there.
//
// The test binary is its own writer: started with HALYARD_KILL_WRITER set to
// a folder, it rewrites both files there in a loop until it is killed.

#include "file_dns_settings_manager.h"

#include "platform/preference_store.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstdio>

#include "support/await.h"

using namespace halyard;
using halyard::host::DohSettings;
using halyard::host::FileDnsSettingsManager;

namespace {

const QString kWriterVariable = QStringLiteral("HALYARD_KILL_WRITER");
const QString kKey = QStringLiteral("dns_settings");
const QString kUntouchedKey = QStringLiteral("theme_mode");

QString prefsPath(const QString &dir)
{
    return dir + QStringLiteral("/prefs.conf");
}
QString dnsPath(const QString &dir)
{
    return dir + QStringLiteral("/dns-configuration.json");
}

// Large enough that a write takes more than one system call.
QString valueFor(int i)
{
    return QStringLiteral("value-%1-").arg(i) + QString(4000, QLatin1Char('x'));
}

DohSettings settingsFor(int i)
{
    return {QStringLiteral("https://dns%1.example/dns-query").arg(i),
            {QStringLiteral("192.0.2.%1").arg(i % 250 + 1), QStringLiteral("2001:db8::%1").arg(i % 250 + 1)},
            QString()};
}

[[noreturn]] void writeUntilKilled(const QString &dir)
{
    SettingsPreferenceStore prefs(prefsPath(dir));
    FileDnsSettingsManager dns(dnsPath(dir));
    // One line before the first write and after each round: the parent
    // picks the round its kill lands in, whatever the machine's load.
    std::fputs("0\n", stdout);
    std::fflush(stdout);
    for (int i = 1;; ++i) {
        test::await(prefs.setString(kKey, valueFor(i)));
        dns.setDohSettings(settingsFor(i));
        test::await(dns.save());
        std::printf("%d\n", i);
        std::fflush(stdout);
    }
}

} // namespace

class TestKillDuringWrites : public QObject {
    Q_OBJECT

private slots:
    void everyRestartReadsAWholeValue()
    {
        QTemporaryDir dir;
        {
            SettingsPreferenceStore prefs(prefsPath(dir.path()));
            test::await(prefs.setString(kUntouchedKey, QStringLiteral("dark")));
            test::await(prefs.setString(kKey, valueFor(0)));
            FileDnsSettingsManager dns(dnsPath(dir.path()));
            dns.setDohSettings(settingsFor(0));
            QVERIFY(!test::await(dns.save()));
        }
        const QRegularExpression whole(QStringLiteral("^value-\\d+-x{4000}$"));
        const QRegularExpression url(QStringLiteral("^https://dns\\d+\\.example/dns-query$"));
        constexpr int kKills = 300;
        QSet<QString> seen;
        for (int kill = 0; kill < kKills; ++kill) {
            QProcess writer;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(kWriterVariable, dir.path());
            writer.setProcessEnvironment(env);
            writer.start(QCoreApplication::applicationFilePath(), {});
            // A round from the first to the twentieth, then a moment into
            // the next one's writes.
            const int round = QRandomGenerator::global()->bounded(0, 20);
            QByteArray said = "\n";
            const QByteArray wanted = "\n" + QByteArray::number(round) + "\n";
            while (true) {
                said += writer.readAllStandardOutput();
                if (said.contains(wanted))
                    break;
                if (!writer.waitForReadyRead(10000)) {
                    // A restarted writer that stalls is most often waiting
                    // on a lock file a killed one left: show what is there.
                    QFile lock(prefsPath(dir.path()) + QStringLiteral(".lock"));
                    lock.open(QIODevice::ReadOnly);
                    QFAIL(
                        qPrintable(QStringLiteral("kill %1: the writer stalled before round %2; files: %3; lock: '%4'")
                                       .arg(kill)
                                       .arg(round)
                                       .arg(QDir(dir.path()).entryList(QDir::Files).join(QLatin1Char(' ')))
                                       .arg(QString::fromLatin1(lock.readAll()))));
                }
            }
            QThread::usleep(QRandomGenerator::global()->bounded(0, 3000));
            ::kill(pid_t(writer.processId()), SIGKILL);
            QVERIFY(writer.waitForFinished());

            SettingsPreferenceStore prefs(prefsPath(dir.path()));
            const QString value = prefs.getString(kKey).value_or(QString());
            QVERIFY2(whole.match(value).hasMatch(),
                     qPrintable(QStringLiteral("kill %1: %2").arg(kill).arg(value.left(40))));
            QCOMPARE(prefs.getString(kUntouchedKey).value_or(QString()), QStringLiteral("dark"));
            seen.insert(value.section(QLatin1Char('-'), 1, 1));

            FileDnsSettingsManager dns(dnsPath(dir.path()));
            const auto failure = test::await(dns.load());
            QVERIFY2(!failure, failure ? qPrintable(failure->description) : "");
            QVERIFY2(dns.dohSettings(), qPrintable(QStringLiteral("kill %1: no configuration").arg(kill)));
            QVERIFY2(url.match(dns.dohSettings()->serverUrl).hasMatch(), qPrintable(dns.dohSettings()->serverUrl));
            QCOMPARE(dns.dohSettings()->servers.size(), 2);
        }
        // The kills landed in many different rounds.
        QVERIFY2(seen.size() > 10, qPrintable(QString::number(seen.size())));
        const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        qInfo("%d kills, %lld distinct values read back, files left in the folder: %s", kKills, qint64(seen.size()),
              qPrintable(left.join(QStringLiteral(", "))));
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (const QString dir = qEnvironmentVariable(kWriterVariable.toLatin1().constData()); !dir.isEmpty())
        writeUntilKilled(dir);
    TestKillDuringWrites test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_kill_during_writes.moc"
