// The engine's systemd unit as it ships: staged by `cmake --install
// --component engine`, then judged by systemd's own tools. The sandbox must
// stay tight (exposure at most 2.0) and the unit must load without a word
// of complaint. Its polkit action lets the engine's user ask about it, and
// nothing more.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include "support/polkit_policy.h"

namespace {

struct Ran {
    int exitCode = -1;
    QString out;
};

Ran run(const QString &program, const QStringList &args,
        const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    if (!process.waitForFinished(120000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll())};
}

const QString kUnitDir = QStringLiteral(HALYARD_INSTALL_PREFIX "/lib/systemd/system");

} // namespace

class TestEngineUnit : public QObject {
    Q_OBJECT

    QTemporaryDir m_stage;

    QString staged(const QString &path) const { return m_stage.path() + path; }
    QString unit() const { return staged(kUnitDir + QStringLiteral("/halyard-engine.service")); }

private slots:
    void initTestCase()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DESTDIR"), m_stage.path());
        const Ran installed = run(QStringLiteral(HALYARD_CMAKE_COMMAND),
                                  {QStringLiteral("--install"), qEnvironmentVariable("HALYARD_BUILD_DIR"),
                                   QStringLiteral("--component"), QStringLiteral("engine")},
                                  env);
        QVERIFY2(installed.exitCode == 0, qPrintable(installed.out));
    }

    void everythingTheServiceNeedsIsInstalled()
    {
        const QString engine = staged(QStringLiteral(HALYARD_ENGINE_INSTALLED_PATH));
        QVERIFY2(QFileInfo(engine).isExecutable(), qPrintable(engine));
        QVERIFY(QFileInfo::exists(unit()));
        QVERIFY(
            QFileInfo::exists(staged(QStringLiteral(HALYARD_INSTALL_PREFIX "/lib/sysusers.d/halyard-engine.conf"))));
        QVERIFY(QFileInfo::exists(staged(QStringLiteral(
            HALYARD_INSTALL_PREFIX "/" HALYARD_INSTALL_DATADIR "/dbus-1/system.d/org.halyard.Engine.conf"))));
        QVERIFY(QFileInfo::exists(staged(QStringLiteral(
            HALYARD_INSTALL_PREFIX "/" HALYARD_INSTALL_DATADIR "/polkit-1/actions/org.halyard.engine.policy"))));

        QFile file(unit());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        QVERIFY2(text.contains(QStringLiteral("\nExecStart=" HALYARD_ENGINE_INSTALLED_PATH " ")), qPrintable(text));
        QVERIFY(!text.contains(QRegularExpression(QStringLiteral("@[A-Z_]+@")))); // every placeholder filled
    }

    void theSandboxIsTight()
    {
        const Ran security =
            run(QStringLiteral(HALYARD_SYSTEMD_ANALYZE),
                {QStringLiteral("security"), QStringLiteral("--offline=yes"), QStringLiteral("--no-pager"), unit()});
        QVERIFY2(security.exitCode == 0, qPrintable(security.out));
        const QRegularExpressionMatch score =
            QRegularExpression(QStringLiteral("Overall exposure level for halyard-engine.service: ([0-9.]+)"))
                .match(security.out);
        QVERIFY2(score.hasMatch(), qPrintable(security.out));
        qInfo("exposure %s", qPrintable(score.captured(1)));
        QVERIFY2(score.captured(1).toDouble() <= 2.0, qPrintable(security.out));
    }

    // polkitd answers the engine about the app's process only if the
    // engine's user owns the action; it must own exactly that one action,
    // under the name the unit and sysusers.d give it.
    void theEnginesUserOwnsItsActionAndNoOther()
    {
        QString error;
        const QList<halyard::test::PolicyAction> actions = halyard::test::policyActions(
            staged(QStringLiteral(HALYARD_INSTALL_PREFIX "/" HALYARD_INSTALL_DATADIR
                                                         "/polkit-1/actions/org.halyard.engine.policy")),
            &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QMap<QString, QStringList> owners; // action -> owner identities
        for (const halyard::test::PolicyAction &action : actions)
            owners.insert(action.id, action.owners);

        QFile unitFile(unit());
        QVERIFY(unitFile.open(QIODevice::ReadOnly));
        const QRegularExpressionMatch user =
            QRegularExpression(QStringLiteral("\\nUser=(\\S+)\\n")).match(QString::fromUtf8(unitFile.readAll()));
        QVERIFY(user.hasMatch());
        QFile sysusers(staged(QStringLiteral(HALYARD_INSTALL_PREFIX "/lib/sysusers.d/halyard-engine.conf")));
        QVERIFY(sysusers.open(QIODevice::ReadOnly));
        QVERIFY(QString::fromUtf8(sysusers.readAll())
                    .contains(QStringLiteral("\nu ") + user.captured(1) + QLatin1Char(' ')));

        const QMap<QString, QStringList> expected{
            {QStringLiteral("org.halyard.engine.configure"), {QStringLiteral("unix-user:") + user.captured(1)}}};
        QCOMPARE(owners, expected);
    }

    // verify loads the unit as the service manager would, under the staged
    // root: the program must exist where ExecStart says, and every unit it
    // names must resolve, so the machine's own units are copied in beside it.
    void theUnitLoadsWithoutAComplaint()
    {
        const QString systemUnits = staged(QStringLiteral("/usr/lib/systemd/system"));
        QVERIFY(QDir().mkpath(systemUnits));
        for (const QString &dir : {QStringLiteral("/lib/systemd/system"), QStringLiteral("/usr/lib/systemd/system")}) {
            QDirIterator it(dir, QDir::Files | QDir::System);
            while (it.hasNext()) {
                const QString from = it.next();
                const QString to = systemUnits + QLatin1Char('/') + it.fileName();
                if (it.fileName() != QLatin1String("halyard-engine.service") && !QFileInfo::exists(to))
                    QFile::copy(from, to);
            }
        }
        QVERIFY(QFileInfo::exists(systemUnits + QStringLiteral("/sysinit.target")));

        const Ran verify = run(QStringLiteral(HALYARD_SYSTEMD_ANALYZE),
                               {QStringLiteral("verify"), QStringLiteral("--root=") + m_stage.path(),
                                QStringLiteral("--man=no"), kUnitDir + QStringLiteral("/halyard-engine.service")});
        qInfo("verify: exit %d, %s", verify.exitCode, verify.out.isEmpty() ? "silent" : qPrintable(verify.out));
        QVERIFY2(verify.exitCode == 0, qPrintable(verify.out));
        QVERIFY2(!verify.out.contains(QLatin1String("halyard-engine")), qPrintable(verify.out));
    }
};

QTEST_GUILESS_MAIN(TestEngineUnit)
#include "test_engine_unit.moc"
