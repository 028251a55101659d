/*
 * Holds the DNS settings in memory, writes each change to storage, and runs the resolver test and
 * the benchmark. The setters build a changed copy of the current settings and hand it to
 * `update()`, the one place where a change is announced and stored. The request methods are the
 * fire-and-forget side: they start the same coroutines detached, so a failure ends in the log
 * instead of with a caller. A benchmark leaves its results in memory, and `useFastest()` chooses
 * from these, so it finds nothing until a benchmark has delivered.
 */
#include "providers/dns_settings_provider.h"

#include "models/host_name.h"
#include "platform/detached_task.h"
#include "platform/log_categories.h"

#include <QCoreApplication>
#include <QPointer>
#include <QUrl>

namespace halyard {

DnsSettingsProvider::DnsSettingsProvider(std::shared_ptr<StorageService> storage, std::shared_ptr<DnsService> dns,
                                         std::vector<DnsProvider> benchmarkSet, QObject *parent)
    : QObject(parent), m_storage(std::move(storage)), m_dns(std::move(dns)), m_benchmarkSet(std::move(benchmarkSet))
{
    // With nothing stored, the member keeps its default settings.
    if (const auto stored = m_storage->getJson(StorageKeys::dnsSettings))
        m_settings = DnsSettings::fromJson(*stored);
}

// Memory changes first and storage follows, so listeners see the new value without waiting for the
// write. If the write throws, the awaiting caller gets the exception while the new settings stay
// in effect in memory.
QCoro::Task<void> DnsSettingsProvider::update(DnsSettings settings)
{
    m_settings = std::move(settings);
    emit changed();
    co_await m_storage->setJson(StorageKeys::dnsSettings, m_settings.toJson());
}

QCoro::Task<void> DnsSettingsProvider::setMode(DnsMode mode)
{
    return update(m_settings.copyWith({.mode = mode}));
}

QCoro::Task<void> DnsSettingsProvider::setProvider(QString id)
{
    return update(m_settings.copyWith({.providerId = std::move(id)}));
}

QCoro::Task<void> DnsSettingsProvider::setCacheEnabled(bool enabled)
{
    return update(m_settings.copyWith({.cacheEnabled = enabled}));
}

QCoro::Task<void> DnsSettingsProvider::setFallbackEnabled(bool enabled)
{
    return update(m_settings.copyWith({.fallbackEnabled = enabled}));
}

QCoro::Task<void> DnsSettingsProvider::setHijackDetection(bool enabled)
{
    return update(m_settings.copyWith({.hijackDetection = enabled}));
}

// Also switches the mode to custom. A missing argument keeps the stored value: with only a DoH URL
// given, the DoT host stays as it was.
QCoro::Task<void> DnsSettingsProvider::setCustom(std::optional<QString> dohUrl, std::optional<QString> dotHost)
{
    return update(m_settings.copyWith({.mode = DnsMode::custom,
                                       .customDohUrl = dohUrl.value_or(m_settings.customDohUrl),
                                       .customDotHost = dotHost.value_or(m_settings.customDotHost)}));
}

QCoro::Task<DnsAnswer> DnsSettingsProvider::testResolver()
{
    m_testing = true;
    emit changed();
    const DnsAnswer answer = co_await m_dns->resolve(m_settings);
    // Stored before the flag drops, so whoever reacts to the second `changed` finds the new answer
    // already in place.
    m_lastTest = answer;
    m_testing = false;
    emit changed();
    co_return answer;
}

// A call made during a running benchmark doesn't start or await another; it returns the results of
// the last completed one, which may be empty.
QCoro::Task<std::vector<ResolverBenchmark>> DnsSettingsProvider::runBenchmark()
{
    // A copy: QCoro 0.8 moves out of whatever lvalue is co_returned.
    if (m_benchmarking)
        co_return std::vector<ResolverBenchmark>(m_benchmarks);
    m_benchmarking = true;
    emit changed();
    std::vector<ResolverBenchmark> results;
    try {
        results = co_await m_dns->benchmarkResolvers(m_benchmarkSet);
    } catch (...) {
        // The flag must be cleared here too, or every later benchmark would be turned away. The
        // earlier results stay, and the exception goes on to the caller.
        m_benchmarking = false;
        emit changed();
        throw;
    }
    m_benchmarks = results;
    m_benchmarking = false;
    emit changed();
    co_return results;
}

QCoro::Task<std::optional<DnsProvider>> DnsSettingsProvider::useFastest()
{
    // Takes the first entry that is ok without comparing latencies, so the order of the list
    // decides.
    const auto fastest =
        std::find_if(m_benchmarks.begin(), m_benchmarks.end(), [](const ResolverBenchmark &b) { return b.ok; });
    if (fastest == m_benchmarks.end())
        co_return std::nullopt;
    // Copied before the wait below: a benchmark finishing meanwhile replaces the list and would
    // leave the iterator dangling.
    const DnsProvider provider = fastest->provider;
    // System mode becomes DoH; the other modes are kept, so DoT stays DoT with the new provider.
    const DnsMode mode = m_settings.mode == DnsMode::system ? DnsMode::doh : m_settings.mode;
    co_await update(m_settings.copyWith({.mode = mode, .providerId = provider.id}));
    co_return provider;
}

namespace {

// Tells "not given" from a text: an undefined or null value from QML becomes `nullopt`, which the
// callers replace with the stored setting.
std::optional<QString> givenText(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    return value.toString();
}

} // namespace

void DnsSettingsProvider::requestMode(const QString &name)
{
    // A name that matches none of the four modes changes nothing.
    for (const DnsMode mode : {DnsMode::system, DnsMode::doh, DnsMode::dot, DnsMode::custom})
        if (dnsModeName(mode) == name) {
            startDetached(setMode(mode), lcStorage, "the DNS mode could not be stored");
            return;
        }
}

void DnsSettingsProvider::requestProvider(const QString &id)
{
    startDetached(setProvider(id), lcStorage, "the resolver could not be stored");
}

// Checks the pair as `setCustom()` would store it, with stored values filling the gaps. An empty
// result means no problem.
QString DnsSettingsProvider::customProblem(const QVariant &dohUrl, const QVariant &dotHost) const
{
    return customResolverProblem(givenText(dohUrl).value_or(m_settings.customDohUrl),
                                 givenText(dotHost).value_or(m_settings.customDotHost))
        .value_or(QString());
}

QString DnsSettingsProvider::providerName() const
{
    switch (m_settings.mode) {
    case DnsMode::system: return QCoreApplication::translate("DnsSettingsProvider", "dnsModeSystem");
    case DnsMode::custom: {
        // The DoH host names a custom resolver; the DoT host steps in when the URL is empty or has
        // no host.
        const QString host = QUrl(m_settings.customDohUrl).host();
        return host.isEmpty() ? m_settings.customDotHost : host;
    }
    case DnsMode::doh:
    case DnsMode::dot: break;
    }
    return DnsProvider::byId(m_settings.providerId).name;
}

void DnsSettingsProvider::requestCustom(const QVariant &dohUrl, const QVariant &dotHost)
{
    // Checked before anything changes, so a refused pair leaves both the settings and the mode
    // untouched.
    if (const QString problem = customProblem(dohUrl, dotHost); !problem.isEmpty()) {
        qCWarning(lcStorage, "a custom resolver was not stored: %s", qPrintable(problem));
        return;
    }
    startDetached(setCustom(givenText(dohUrl), givenText(dotHost)), lcStorage,
                  "the custom resolver could not be stored");
}

void DnsSettingsProvider::requestCacheEnabled(bool enabled)
{
    startDetached(setCacheEnabled(enabled), lcStorage, "the cache switch could not be stored");
}

void DnsSettingsProvider::requestFallbackEnabled(bool enabled)
{
    startDetached(setFallbackEnabled(enabled), lcStorage, "the fallback switch could not be stored");
}

void DnsSettingsProvider::requestHijackDetection(bool enabled)
{
    startDetached(setHijackDetection(enabled), lcStorage, "the hijack detection switch could not be stored");
}

void DnsSettingsProvider::requestTest()
{
    if (m_testing)
        return;
    // The wrapper drops the answer, which stays readable as the last test. `self` is a parameter,
    // not a capture, because the coroutine frame copies parameters, while captures would die with
    // the temporary lambda.
    startDetached([](DnsSettingsProvider *self) -> QCoro::Task<void> { co_await self->testResolver(); }(this), lcDns,
                  "the resolver test failed");
}

void DnsSettingsProvider::requestBenchmark()
{
    if (m_benchmarking)
        return;
    startDetached([](DnsSettingsProvider *self) -> QCoro::Task<void> { co_await self->runBenchmark(); }(this), lcDns,
                  "the benchmark failed");
}

void DnsSettingsProvider::requestFastest()
{
    startDetached(
        [](QPointer<DnsSettingsProvider> self) -> QCoro::Task<void> {
            const auto provider = co_await self->useFastest();
            // The holder may have gone during the wait, hence the guarded pointer. Without a
            // usable benchmark result no signal is sent.
            if (self && provider)
                emit self->switchedToFastest(*provider);
        }(this),
        lcStorage, "the fastest resolver could not be stored");
}

QList<DnsProvider> DnsSettingsProvider::catalogueList()
{
    const auto &catalogue = DnsProvider::catalogue();
    return {catalogue.begin(), catalogue.end()};
}

} // namespace halyard
