// `cmake --install` of this very build into a staging directory (DESTDIR):
// the program finds its app library, the helper is where the host and the
// polkit action both look for it, the menu and autostart entries point at
// what was installed, and nothing lands outside the prefix.

#include "pkexec_runner.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

using namespace halyard::host;

namespace {

// The [Desktop Entry] group of a desktop file.
QMap<QString, QString> desktopEntry(const QString &path)
{
    QMap<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return keys;
    bool inGroup = false;
    for (const QString &raw : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.startsWith(QLatin1Char('[')))
            inGroup = line == QLatin1String("[Desktop Entry]");
        else if (inGroup && line.contains(QLatin1Char('=')) && !line.startsWith(QLatin1Char('#')))
            keys.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1));
    }
    return keys;
}

struct PolicyAction {
    QString id;
    QString allowActive;
    QString execPath;
};

QList<PolicyAction> policyActions(const QString &path, QString *error)
{
    QList<PolicyAction> actions;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read ") + path;
        return actions;
    }
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("action"))
            actions.append(PolicyAction{xml.attributes().value(QLatin1String("id")).toString(), {}, {}});
        else if (xml.name() == QLatin1String("allow_active") && !actions.isEmpty())
            actions.last().allowActive = xml.readElementText();
        else if (xml.name() == QLatin1String("annotate") && !actions.isEmpty() &&
                 xml.attributes().value(QLatin1String("key")) == QLatin1String("org.freedesktop.policykit.exec.path"))
            actions.last().execPath = xml.readElementText();
    }
    if (xml.hasError())
        *error = xml.errorString();
    return actions;
}

} // namespace

class TestInstallLayout : public QObject {
    Q_OBJECT

    QTemporaryDir m_stage;
    QString m_prefix;

    QString staged(const QString &relative) const { return m_prefix + QLatin1Char('/') + relative; }

private slots:
    void initTestCase()
    {
        QProcess install;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DESTDIR"), m_stage.path());
        install.setProcessEnvironment(env);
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
        ldd.start(QStringLiteral("ldd"), {program});
        QVERIFY(ldd.waitForFinished(30000));
        const QString linked = QString::fromUtf8(ldd.readAllStandardOutput());
        QVERIFY2(!linked.contains(QLatin1String("not found")), qPrintable(linked));
        const QRegularExpression line(QStringLiteral("libhalyard_app\\.so => (\\S+) "));
        const QRegularExpressionMatch found = line.match(linked);
        QVERIFY2(found.hasMatch(), qPrintable(linked));
        QCOMPARE(QFileInfo(found.captured(1)).canonicalFilePath(), QFileInfo(library).canonicalFilePath());
    }

    void theHelperIsWhereTheHostAndThePolicyLook()
    {
        const QString path = PkexecRunner::installedHelperPath();
        QVERIFY(path.startsWith(QStringLiteral(HALYARD_INSTALL_PREFIX "/")));
        const QFileInfo helper(m_stage.path() + path);
        QVERIFY2(helper.isExecutable(), qPrintable(helper.filePath()));
        // Run as root: nobody but its owner may change it.
        QVERIFY(!(helper.permissions() & (QFile::WriteGroup | QFile::WriteOther)));

        QString error;
        const auto actions = policyActions(
            staged(QStringLiteral(HALYARD_INSTALL_DATADIR "/polkit-1/actions/org.halyard.dns-helper.policy")), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(actions.size(), 1);
        QCOMPARE(actions[0].id, QStringLiteral("org.halyard.dns-helper.configure"));
        QCOMPARE(actions[0].allowActive, QStringLiteral("auth_admin_keep"));
        QCOMPARE(actions[0].execPath, path);
    }

    void theEntriesPointAtWhatWasInstalled()
    {
        const auto menu = desktopEntry(staged(QStringLiteral(HALYARD_INSTALL_DATADIR "/applications/halyard.desktop")));
        QCOMPARE(menu.value(QStringLiteral("Type")), QStringLiteral("Application"));
        QCOMPARE(menu.value(QStringLiteral("Exec")), QStringLiteral("halyard"));
        QVERIFY(QFileInfo(staged(QStringLiteral(HALYARD_INSTALL_BINDIR "/halyard"))).isExecutable());
        QVERIFY(QFileInfo(staged(QStringLiteral(HALYARD_INSTALL_BINDIR "/halyard-cli"))).isExecutable());

        const QString icon = staged(QStringLiteral(HALYARD_INSTALL_DATADIR "/icons/hicolor/scalable/apps/") +
                                    menu.value(QStringLiteral("Icon")) + QStringLiteral(".svg"));
        QFile svg(icon);
        QVERIFY2(svg.open(QIODevice::ReadOnly), qPrintable(icon));
        QXmlStreamReader xml(&svg);
        QVERIFY(xml.readNextStartElement());
        QCOMPARE(xml.name(), QLatin1String("svg"));

        // Installed, but where no session starts it: the user opts in by
        // copying it to ~/.config/autostart.
        const auto autostart =
            desktopEntry(staged(QStringLiteral(HALYARD_INSTALL_DATADIR "/halyard/autostart/halyard.desktop")));
        QCOMPARE(autostart.value(QStringLiteral("Exec")), QStringLiteral("halyard"));
        QCOMPARE(autostart.value(QStringLiteral("Type")), QStringLiteral("Application"));
        QVERIFY(!autostart.contains(QStringLiteral("Hidden")));
    }

    void nothingLandsOutsideThePrefix()
    {
        QStringList outside;
        QDirIterator it(m_stage.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            if (!file.startsWith(m_prefix + QLatin1Char('/')))
                outside << file;
        }
        QVERIFY2(outside.isEmpty(), qPrintable(outside.join(QLatin1Char('\n'))));
        QVERIFY(!QFileInfo::exists(m_stage.path() + QStringLiteral("/etc/xdg/autostart")));
    }
};

QTEST_GUILESS_MAIN(TestInstallLayout)
#include "test_install_layout.moc"
