#pragma once

#include "models/diagnostics.h"
#include "providers/listened_run.h"
#include "services/diagnostics_service.h"

#include <QList>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class QJSEngine;
class QQmlEngine;

namespace halyard {

class ActivityProvider;
class DnsSettingsProvider;

// The diagnostics run started from the diagnostics screen: one at a time,
// with the current DNS settings and all fourteen tests. Keeps the latest
// report (nothing is stored across restarts) and notifies on every change.
class DiagnosticsProvider : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool running READ running NOTIFY changed)
    Q_PROPERTY(bool hasReport READ hasReport NOTIFY changed)
    Q_PROPERTY(int interferenceScore READ interferenceScore NOTIFY changed)
    Q_PROPERTY(QString level READ levelName NOTIFY changed)
    Q_PROPERTY(QString latencyBucket READ latencyBucket NOTIFY changed)
    Q_PROPERTY(int passCount READ passCount NOTIFY changed)
    Q_PROPERTY(QList<halyard::TestResult> results READ resultsList NOTIFY changed)
    // The whole latest report (empty before the first run).
    Q_PROPERTY(halyard::DiagnosticsReport report READ report NOTIFY changed)

public:
    // QML's instance is the one in the engine's provider scope (defined with
    // the other singletons' factories in ui/qml_singletons.cpp).
    static DiagnosticsProvider *create(QQmlEngine *, QJSEngine *engine);

    DiagnosticsProvider(DnsSettingsProvider *dnsSettings, ActivityProvider *activity,
                        std::shared_ptr<DiagnosticsService> diagnostics, QObject *parent = nullptr);
    // Disposal: a run still going on is cancelled and its outcome dropped.
    ~DiagnosticsProvider() override;

    const DiagnosticsReport &report() const { return m_report; }
    bool running() const { return m_running; }
    bool hasReport() const { return !m_report.isEmpty(); }

    // Completes when the run ends, fails or is cancelled; while a run is
    // going on it returns at once and changes nothing.
    QCoro::Task<void> start();
    // For the screen: starts a run nobody waits for.
    Q_INVOKABLE void run();
    // Stops listening: the report keeps what was reached, nothing is logged.
    Q_INVOKABLE void cancel();

    // The report as plain text for the clipboard; empty without results.
    QString exportReport(std::optional<QString> country, const QString &profileName, const QString &resolverName,
                         const QString &networkName) const;
    // The same for QML, where an empty country means none, in words rather
    // than keys: this is the copy a person pastes and reads.
    Q_INVOKABLE QString exportText(const QString &country, const QString &profileName, const QString &resolverName,
                                   const QString &networkName) const;
    static QString exportReport(const DiagnosticsReport &report, std::optional<QString> country,
                                const QString &profileName, const QString &resolverName, const QString &networkName);

    int interferenceScore() const { return m_report.interferenceScore; }
    QString levelName() const { return interferenceLevelName(m_report.level()); }
    QString latencyBucket() const { return m_report.latencyBucket.value_or(QString()); }
    int passCount() const { return m_report.passCount(); }
    QList<TestResult> resultsList() const { return m_report.results; }

signals:
    void changed();

private:
    QCoro::Task<void> listen(std::shared_ptr<ListenedRun> run, std::shared_ptr<DiagnosticsService> service,
                             DnsSettings settings);

    DnsSettingsProvider *m_dnsSettings;
    ActivityProvider *m_activity;
    std::shared_ptr<DiagnosticsService> m_diagnostics;
    DiagnosticsReport m_report = DiagnosticsReport::empty();
    bool m_running = false;
    std::shared_ptr<ListenedRun> m_current;
};

} // namespace halyard
