#include "pkexec_runner.h"

#include <QFileInfo>
#include <QProcess>

#include <sysexits.h>

#include <memory>

#ifndef HALYARD_DNS_HELPER_PATH
#error "HALYARD_DNS_HELPER_PATH must name where the install puts halyard-dns-helper"
#endif

namespace halyard::host {
namespace {

constexpr qsizetype kMaxOutput = 4096;
constexpr qsizetype kMaxMessage = 300;

// The helper's last line says what happened; keep it to one bounded,
// printable line for the log.
QString lastWords(const QByteArray &output)
{
    const QList<QByteArray> lines = output.trimmed().split('\n');
    QString line = QString::fromUtf8(lines.isEmpty() ? QByteArray() : lines.back().trimmed());
    for (QChar &c : line)
        if (!c.isPrint())
            c = QLatin1Char('?');
    return line.left(kMaxMessage);
}

} // namespace

QString PkexecRunner::installedHelperPath()
{
    return QString::fromUtf8(HALYARD_DNS_HELPER_PATH);
}

PkexecRunner::PkexecRunner(QString helperPath, QString pkexecPath)
    : m_helperPath(std::move(helperPath)), m_pkexecPath(std::move(pkexecPath))
{}

HelperOutcome PkexecRunner::outcomeOf(int exitStatus)
{
    switch (exitStatus) {
    case 0: return HelperOutcome::succeeded;
    case 126: return HelperOutcome::dismissed;
    case 127: return HelperOutcome::notAuthorised;
    case EX_UNAVAILABLE: return HelperOutcome::resolvedMissing;
    default: return HelperOutcome::failed;
    }
}

bool PkexecRunner::start(const QStringList &arguments, std::function<void(HelperRun)> finished, QString *whyNot)
{
    const auto refuse = [whyNot](const QString &why) {
        if (whyNot)
            *whyNot = why;
        return false;
    };
    if (!QFileInfo(m_pkexecPath).isExecutable())
        return refuse(QStringLiteral("pkexec is not installed at %1").arg(m_pkexecPath));
    if (!QFileInfo(m_helperPath).isExecutable())
        return refuse(QStringLiteral("halyard-dns-helper is not installed at %1").arg(m_helperPath));

    auto *process = new QProcess;
    process->setProgram(m_pkexecPath);
    // Without an agent of the desktop, pkexec would ask for the password on
    // whatever terminal started Halyard, where nobody looks.
    process->setArguments(QStringList{QStringLiteral("--disable-internal-agent"), m_helperPath} + arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setProcessChannelMode(QProcess::MergedChannels);

    auto output = std::make_shared<QByteArray>();
    auto report = std::make_shared<std::function<void(HelperRun)>>(std::move(finished));
    const auto finish = [process, report](HelperRun run) {
        if (!*report)
            return;
        const auto callback = std::exchange(*report, nullptr);
        process->deleteLater();
        callback(std::move(run));
    };
    // Only the end matters (the helper's last line says why it stopped), and
    // only so much of it is kept, however much is printed.
    const auto keepTail = [process, output] {
        output->append(process->readAll());
        if (output->size() > kMaxOutput)
            output->remove(0, output->size() - kMaxOutput);
    };
    QObject::connect(process, &QProcess::readyRead, process, keepTail);
    QObject::connect(process, &QProcess::finished, process,
                     [output, finish, keepTail](int exitCode, QProcess::ExitStatus status) {
                         keepTail();
                         if (status != QProcess::NormalExit) {
                             finish(HelperRun{HelperOutcome::failed, QStringLiteral("pkexec ended abnormally")});
                             return;
                         }
                         QString message = lastWords(*output);
                         if (message.isEmpty())
                             message = QStringLiteral("pkexec exited with status %1").arg(exitCode);
                         finish(HelperRun{outcomeOf(exitCode), message});
                     });
    // Queued: a start that fails at once still reports after start() returned.
    QObject::connect(
        process, &QProcess::errorOccurred, process,
        [process, finish](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                finish(HelperRun{HelperOutcome::failed,
                                 QStringLiteral("could not start pkexec: %1").arg(process->errorString())});
        },
        Qt::QueuedConnection);
    process->start();
    return true;
}

} // namespace halyard::host
