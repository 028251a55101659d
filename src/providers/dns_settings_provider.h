#pragma once

#include "models/dns_answer.h"
#include "models/dns_config.h"
#include "services/dns_service.h"
#include "services/storage_service.h"

#include <QList>
#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <vector>

class QJSEngine;
class QQmlEngine;

namespace halyard {

// The user's DNS settings, persisted under "dns_settings", plus the latest
// resolver test and benchmark results for the run. Every change notifies
// first and then writes; a failed write keeps the new settings in memory and
// fails only the completion of the call that made it.
class DnsSettingsProvider : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString mode READ modeName NOTIFY changed)
    Q_PROPERTY(QString providerId READ providerId NOTIFY changed)
    Q_PROPERTY(QString providerName READ providerName NOTIFY changed)
    Q_PROPERTY(bool testing READ testing NOTIFY changed)
    Q_PROPERTY(bool benchmarking READ benchmarking NOTIFY changed)
    // The latest resolver test's answer; `hasLastTest` is false before the first.
    Q_PROPERTY(halyard::DnsAnswer lastTest READ lastTestAnswer NOTIFY changed)
    Q_PROPERTY(bool hasLastTest READ hasLastTest NOTIFY changed)
    Q_PROPERTY(QList<halyard::ResolverBenchmark> benchmarks READ benchmarksList NOTIFY changed)
    // The settings' resolver from the catalogue (an unknown id reads as the first entry).
    Q_PROPERTY(halyard::DnsProvider provider READ provider NOTIFY changed)
    Q_PROPERTY(QString customDohUrl READ customDohUrl NOTIFY changed)
    Q_PROPERTY(QString customDotHost READ customDotHost NOTIFY changed)
    Q_PROPERTY(bool cacheEnabled READ cacheEnabled NOTIFY changed)
    Q_PROPERTY(bool fallbackEnabled READ fallbackEnabled NOTIFY changed)
    Q_PROPERTY(bool hijackDetection READ hijackDetection NOTIFY changed)
    // Every resolver a user can pick, in catalogue order.
    Q_PROPERTY(QList<halyard::DnsProvider> catalogue READ catalogueList CONSTANT)

public:
    // QML's instance is the one in the engine's provider scope (defined with
    // the other singletons' factories in ui/qml_singletons.cpp).
    static DnsSettingsProvider *create(QQmlEngine *, QJSEngine *engine);

    // `benchmarkSet` is what the benchmark times: the catalogue in the product.
    DnsSettingsProvider(std::shared_ptr<StorageService> storage, std::shared_ptr<DnsService> dns,
                        std::vector<DnsProvider> benchmarkSet = DnsProvider::catalogue(), QObject *parent = nullptr);

    const DnsSettings &settings() const { return m_settings; }
    const std::optional<DnsAnswer> &lastTest() const { return m_lastTest; }
    bool testing() const { return m_testing; }
    const std::vector<ResolverBenchmark> &benchmarks() const { return m_benchmarks; }
    bool benchmarking() const { return m_benchmarking; }

    QCoro::Task<void> update(DnsSettings settings);
    QCoro::Task<void> setMode(DnsMode mode);
    QCoro::Task<void> setProvider(QString id);
    QCoro::Task<void> setCacheEnabled(bool enabled);
    QCoro::Task<void> setFallbackEnabled(bool enabled);
    QCoro::Task<void> setHijackDetection(bool enabled);
    // An argument not given keeps the current custom value; the mode becomes custom.
    QCoro::Task<void> setCustom(std::optional<QString> dohUrl = std::nullopt,
                                std::optional<QString> dotHost = std::nullopt);

    // Never fails: resolver errors arrive inside the answer.
    QCoro::Task<DnsAnswer> testResolver();
    // While a benchmark runs, a second call returns the previous results at once.
    QCoro::Task<std::vector<ResolverBenchmark>> runBenchmark();
    // Switches to the fastest reachable resolver of the last benchmark, if any.
    QCoro::Task<std::optional<DnsProvider>> useFastest();

    // For QML, which cannot await: each starts the operation above and lets
    // it finish on its own; a failed write is logged. An unknown mode name
    // changes nothing.
    Q_INVOKABLE void requestMode(const QString &name);
    Q_INVOKABLE void requestProvider(const QString &id);
    // `undefined` (or null) keeps the stored value; an empty text is a value.
    // Stores nothing that customProblem() finds wrong.
    Q_INVOKABLE void requestCustom(const QVariant &dohUrl, const QVariant &dotHost);
    // What is wrong with the custom resolver these values would make (a
    // value not given keeps the stored one), as a translation key; empty
    // when it can be stored.
    Q_INVOKABLE QString customProblem(const QVariant &dohUrl, const QVariant &dotHost) const;
    Q_INVOKABLE void requestCacheEnabled(bool enabled);
    Q_INVOKABLE void requestFallbackEnabled(bool enabled);
    Q_INVOKABLE void requestHijackDetection(bool enabled);
    Q_INVOKABLE void requestTest();
    Q_INVOKABLE void requestBenchmark();
    // Emits `switchedToFastest` when it switched.
    Q_INVOKABLE void requestFastest();

    QString modeName() const { return dnsModeName(m_settings.mode); }
    const DnsProvider &provider() const { return m_settings.provider(); }
    QString customDohUrl() const { return m_settings.customDohUrl; }
    QString customDotHost() const { return m_settings.customDotHost; }
    bool cacheEnabled() const { return m_settings.cacheEnabled; }
    bool fallbackEnabled() const { return m_settings.fallbackEnabled; }
    bool hijackDetection() const { return m_settings.hijackDetection; }
    static QList<DnsProvider> catalogueList();
    QString providerId() const { return m_settings.providerId; }
    // The catalogue name of the settings' resolver (an unknown id reads as the first entry).
    // The resolver lookups go to as the panel names it: the catalogue's name,
    // the custom resolver's host, or the system's own.
    QString providerName() const;
    DnsAnswer lastTestAnswer() const { return m_lastTest.value_or(DnsAnswer()); }
    bool hasLastTest() const { return m_lastTest.has_value(); }
    QList<ResolverBenchmark> benchmarksList() const { return {m_benchmarks.begin(), m_benchmarks.end()}; }

signals:
    void changed();
    // After `requestFastest` switched to the fastest reachable resolver.
    void switchedToFastest(halyard::DnsProvider provider);

private:
    std::shared_ptr<StorageService> m_storage;
    std::shared_ptr<DnsService> m_dns;
    std::vector<DnsProvider> m_benchmarkSet;
    DnsSettings m_settings;
    std::optional<DnsAnswer> m_lastTest;
    bool m_testing = false;
    std::vector<ResolverBenchmark> m_benchmarks;
    bool m_benchmarking = false;
};

} // namespace halyard
