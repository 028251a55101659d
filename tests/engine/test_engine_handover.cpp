// The privileged helper's hand-over to the engine (apply-engine) when
// resolved cannot be pointed at it: the engine it started only for that is
// stopped again. The helper runs inside a root of its own with a systemctl
// that notes what it is asked; the rest of its duties are test_dns_helper's.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#ifndef HALYARD_DNS_HELPER_BINARY
#error "HALYARD_DNS_HELPER_BINARY must name the halyard-dns-helper binary"
#endif

namespace {

const QString kEnable = QStringLiteral("enable --now halyard-engine.service");
const QString kDisable = QStringLiteral("disable --now halyard-engine.service");

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

class TestEngineHandover : public QObject {
    Q_OBJECT

private slots:
    // The drop-in cannot be written (its folder is a link, which the helper
    // refuses): resolved stays as it was, and so should the engine, stopped
    // unless resolved was already sent to it.
    void aRefusedDropInLeavesTheEngineAsItWas_data()
    {
        QTest::addColumn<bool>("engineInForce");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("resolved went elsewhere") << false << QStringList{kEnable, kDisable};
        QTest::newRow("resolved already went to the engine") << true << QStringList{kEnable};
    }

    void aRefusedDropInLeavesTheEngineAsItWas()
    {
        QFETCH(bool, engineInForce);
        QFETCH(QStringList, calls);
        QTemporaryDir dir;
        const QString root = dir.filePath(QStringLiteral("root"));
        const QString bin = dir.filePath(QStringLiteral("bin"));
        const QString log = dir.filePath(QStringLiteral("systemctl.log"));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/usr/lib/systemd/system")));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/etc/systemd")));
        QVERIFY(QDir().mkpath(bin));
        QVERIFY(writeFile(root + QStringLiteral("/usr/lib/systemd/systemd-resolved"), ""));
        QVERIFY(writeFile(root + QStringLiteral("/usr/lib/systemd/system/halyard-engine.service"), "[Service]\n"));
        QVERIFY(writeFile(bin + QStringLiteral("/systemctl"), "#!/bin/sh\necho \"$*\" >> \"$HALYARD_TEST_LOG\"\n"));
        QVERIFY(QFile::setPermissions(bin + QStringLiteral("/systemctl"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // The drop-ins' folder is a link to one elsewhere.
        const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(elsewhere));
        QVERIFY(QFile::link(elsewhere, root + QStringLiteral("/etc/systemd/resolved.conf.d")));
        if (engineInForce) {
            // What an earlier apply-engine wrote, read through the link.
            QProcess first;
            QProcessEnvironment env;
            env.insert(QStringLiteral("PATH"), bin);
            env.insert(QStringLiteral("HALYARD_TEST_LOG"), dir.filePath(QStringLiteral("first.log")));
            first.setProcessEnvironment(env);
            QDir(root + QStringLiteral("/etc/systemd")).remove(QStringLiteral("resolved.conf.d"));
            first.start(QStringLiteral(HALYARD_DNS_HELPER_BINARY), {"--root", root, "apply-engine"});
            QVERIFY(first.waitForFinished(30000));
            QCOMPARE(first.exitCode(), 0);
            QVERIFY(QDir().rename(root + QStringLiteral("/etc/systemd/resolved.conf.d/60-halyard.conf"),
                                  elsewhere + QStringLiteral("/60-halyard.conf")));
            QVERIFY(QDir(root + QStringLiteral("/etc/systemd")).rmdir(QStringLiteral("resolved.conf.d")));
            QVERIFY(QFile::link(elsewhere, root + QStringLiteral("/etc/systemd/resolved.conf.d")));
        }

        QProcess helper;
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), bin);
        env.insert(QStringLiteral("HALYARD_TEST_LOG"), log);
        helper.setProcessEnvironment(env);
        helper.start(QStringLiteral(HALYARD_DNS_HELPER_BINARY), {"--root", root, "apply-engine"});
        QVERIFY(helper.waitForFinished(30000));
        QVERIFY2(helper.exitCode() != 0, helper.readAllStandardOutput().constData());
        QFile noted(log);
        QVERIFY(noted.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(noted.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts), calls);
    }
};

QTEST_GUILESS_MAIN(TestEngineHandover)
#include "test_engine_handover.moc"
