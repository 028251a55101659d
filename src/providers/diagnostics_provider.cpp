#include "providers/diagnostics_provider.h"

#include "models/diagnostics_export.h"
#include "platform/detached_task.h"
#include "platform/log_categories.h"
#include "platform/signal_wait.h"
#include "providers/activity_provider.h"
#include "providers/dns_settings_provider.h"

#include <QCoreApplication>

namespace halyard {

DiagnosticsProvider::DiagnosticsProvider(DnsSettingsProvider *dnsSettings, ActivityProvider *activity,
                                         std::shared_ptr<DiagnosticsService> diagnostics, QObject *parent)
    : QObject(parent), m_dnsSettings(dnsSettings), m_activity(activity), m_diagnostics(std::move(diagnostics))
{}

DiagnosticsProvider::~DiagnosticsProvider()
{
    if (m_current) {
        m_current->cancelled = true;
        m_current->settle();
    }
}

QCoro::Task<void> DiagnosticsProvider::start()
{
    if (m_running)
        co_return;
    m_running = true;
    emit changed();

    auto run = std::make_shared<ListenedRun>();
    m_current = run;
    // Not awaited: cancel() must be able to release this caller while a test
    // is still under way inside the listener.
    startDetached(listen(run, m_diagnostics, m_dnsSettings->settings()), lcDiagnostics, "the diagnostics run");
    if (!run->done) {
        // Bounded by the run itself: every test in it has its own limits.
        SignalWait wait(std::chrono::milliseconds::max());
        wait.on(run.get(), &ListenedRun::settled);
        co_await wait.fired();
    }
}

void DiagnosticsProvider::run()
{
    start();
}

QCoro::Task<void> DiagnosticsProvider::listen(std::shared_ptr<ListenedRun> run,
                                              std::shared_ptr<DiagnosticsService> service, DnsSettings settings)
{
    // After every wait the holder may be gone or the run cancelled; `run`
    // (ours) says which, and nothing of the holder is touched then. Leaving
    // the loop destroys the sequence, which ends the run at its next report.
    std::optional<QString> failure;
    try {
        auto reports = service->run(settings, true);
        for (auto it = co_await reports.begin(); it != reports.end(); co_await ++it) {
            if (run->cancelled)
                co_return;
            m_report = *it;
            emit changed();
        }
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (run->cancelled)
        co_return;

    m_running = false;
    m_current.reset();
    emit changed();
    if (failure) {
        m_activity->log(ActivityKind::error, QStringLiteral("logDiagnosticsFailed"), failure,
                        ActivitySeverity::warning);
    } else {
        m_activity->log(ActivityKind::diagnostics, QStringLiteral("logDiagnosticsFinished"),
                        QStringLiteral("%1/%2").arg(m_report.passCount()).arg(m_report.results.size()));
    }
    run->settle();
}

void DiagnosticsProvider::cancel()
{
    if (m_current) {
        m_current->cancelled = true;
        m_current->settle();
        m_current.reset();
    }
    if (m_running) {
        m_running = false;
        emit changed();
    }
}

QString DiagnosticsProvider::exportReport(std::optional<QString> country, const QString &profileName,
                                          const QString &resolverName, const QString &networkName) const
{
    return exportReport(m_report, std::move(country), profileName, resolverName, networkName);
}

QString DiagnosticsProvider::exportText(const QString &country, const QString &profileName, const QString &resolverName,
                                        const QString &networkName) const
{
    // What the user pastes is read by a person: in words, in the UI
    // language (the app's translator answers every key).
    return diagnosticsReportText(m_report, country.isEmpty() ? std::nullopt : std::optional<QString>(country),
                                 profileName, resolverName, networkName,
                                 reportWording(m_report, [](const QString &key) {
                                     const QByteArray utf8 = key.toUtf8();
                                     return QCoreApplication::translate("DiagnosticsProvider", utf8.constData());
                                 }));
}

QString DiagnosticsProvider::exportReport(const DiagnosticsReport &report, std::optional<QString> country,
                                          const QString &profileName, const QString &resolverName,
                                          const QString &networkName)
{
    return diagnosticsReportText(report, country, profileName, resolverName, networkName);
}

} // namespace halyard
