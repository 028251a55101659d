#include "dns_settings_bridge.h"

#include "platform/log_categories.h"

#include <QSet>
#include <QUrl>

namespace halyard::host {
namespace {

QString describe(const DnsSettingsError &error)
{
    return QStringLiteral("%1 [%2 %3]").arg(error.description, error.domain).arg(error.code);
}

QSet<QString> asSet(const QStringList &list)
{
    return QSet<QString>(list.begin(), list.end());
}

} // namespace

DnsSettingsBridge::DnsSettingsBridge(std::shared_ptr<DnsSettingsManager> manager) : m_manager(std::move(manager)) {}

void DnsSettingsBridge::install(MethodChannel &channel, std::shared_ptr<DnsSettingsManager> manager)
{
    auto bridge = std::make_shared<DnsSettingsBridge>(std::move(manager));
    channel.setMethodCallHandler(
        [bridge](const MethodCall &call, MethodResult result) { bridge->handle(call, std::move(result)); });
}

void DnsSettingsBridge::handle(const MethodCall &call, MethodResult result)
{
    const QString &m = call.method;
    if (m == QLatin1String("isSupported"))
        result.success(true);
    else if (m == QLatin1String("status"))
        status(m_manager, std::move(result));
    else if (m == QLatin1String("apply"))
        apply(m_manager, call.arguments, std::move(result));
    else if (m == QLatin1String("disable"))
        result.success(m_manager->openSwitchOffPlace());
    else if (m == QLatin1String("openSettings"))
        result.success(m_manager->openApprovalPlace());
    else if (m == QLatin1String("remove"))
        remove(m_manager, std::move(result));
    else
        result.notImplemented();
}

QCoro::Task<void> DnsSettingsBridge::status(std::shared_ptr<DnsSettingsManager> manager, MethodResult result)
{
    if (const auto error = co_await manager->load()) {
        result.error(QStringLiteral("load_failed"), error->description);
        co_return;
    }
    const auto doh = manager->dohSettings();
    const QString url = doh ? QUrl(doh->serverUrl).toString() : QString();
    CodecMap reply{{CodecValue("enabled"), CodecValue(manager->isEnabled())},
                   {CodecValue("installed"), CodecValue(manager->hasConfiguration())},
                   {CodecValue("url"), CodecValue(doh && QUrl(doh->serverUrl).isValid() ? url : QString())}};
    // Only when the service can say what is missing; callers that do not
    // know the key read the three above as before.
    if (const auto guidance = manager->guidance())
        reply.emplace(CodecValue("guidance"), CodecValue(*guidance));
    if (const auto switchOff = manager->switchOffState())
        reply.emplace(CodecValue("switchOff"), CodecValue(*switchOff));
    result.success(reply);
}

QCoro::Task<void> DnsSettingsBridge::apply(std::shared_ptr<DnsSettingsManager> manager, CodecValue arguments,
                                           MethodResult result)
{
    // Every call keeps its own copy of what was asked, so overlapping calls share nothing.
    // A DoT server outside the catalogue comes by its name instead of a URL;
    // the helper judges that name, the bridge only carries it.
    QString requestedHost;
    if (const CodecValue *hostValue = arguments.find(QStringLiteral("dotHost")); hostValue && hostValue->is<QString>())
        requestedHost = *hostValue->get<QString>();
    const CodecValue *urlValue = arguments.find(QStringLiteral("dohUrl"));
    const QString *urlText = urlValue ? urlValue->get<QString>() : nullptr;
    const QUrl url = urlText ? QUrl(*urlText, QUrl::StrictMode) : QUrl();
    if (requestedHost.isEmpty() && (!urlText || urlText->isEmpty() || !url.isValid() || url.scheme().isEmpty())) {
        result.error(QStringLiteral("bad_arguments"), QStringLiteral("dohUrl is required"));
        co_return;
    }
    const QString requestedUrl = requestedHost.isEmpty() ? *urlText : QString();
    QStringList servers;
    if (const CodecValue *list = arguments.find(QStringLiteral("servers")); list && list->is<CodecList>()) {
        for (const CodecValue &item : *list->get<CodecList>())
            if (const auto *text = item.get<QString>())
                servers << *text;
    }
    if (!requestedHost.isEmpty() && servers.isEmpty()) {
        result.error(QStringLiteral("bad_arguments"), QStringLiteral("servers are required with dotHost"));
        co_return;
    }
    std::optional<QString> name;
    if (const CodecValue *value = arguments.find(QStringLiteral("name")); value && value->is<QString>())
        name = *value->get<QString>();
    // Halyard's engine answers on this machine and sends lookups on to the
    // resolver itself: the system is pointed at the engine instead.
    bool throughEngine = false;
    if (const CodecValue *value = arguments.find(QStringLiteral("engine")); value && value->is<bool>())
        throughEngine = *value->get<bool>();

    if (const auto error = co_await manager->load()) {
        qCCritical(lcDns, "loadFromPreferences failed: %s (%s %lld)", qPrintable(error->description),
                   qPrintable(error->domain), static_cast<long long>(error->code));
        result.error(QStringLiteral("load_failed"), describe(*error));
        co_return;
    }
    manager->beginHandOver();
    if (const auto saved = manager->dohSettings();
        saved && saved->serverUrl == requestedUrl && saved->dotHost == requestedHost &&
        saved->throughEngine == throughEngine && asSet(saved->servers) == asSet(servers)) {
        result.success(true); // already in place: saving again would prompt the user again
        co_return;
    }

    manager->setDohSettings(DohSettings{requestedUrl, servers, requestedHost, throughEngine});
    manager->setLocalizedDescription(name.value_or(QString::fromLatin1(kDefaultDescription)));
    manager->clearOnDemandRules();
    const auto saveError = co_await manager->save();
    if (!saveError) {
        result.success(true);
        co_return;
    }
    // A failed save may still have left our configuration in place.
    co_await manager->load();
    if (const auto now = manager->dohSettings();
        now && now->serverUrl == requestedUrl && now->dotHost == requestedHost && now->throughEngine == throughEngine) {
        result.success(true);
        co_return;
    }
    qCCritical(lcDns, "saveToPreferences failed: %s (%s %lld)", qPrintable(saveError->description),
               qPrintable(saveError->domain), static_cast<long long>(saveError->code));
    result.error(QStringLiteral("save_failed"), describe(*saveError));
}

QCoro::Task<void> DnsSettingsBridge::remove(std::shared_ptr<DnsSettingsManager> manager, MethodResult result)
{
    if (const auto error = co_await manager->load()) {
        result.error(QStringLiteral("load_failed"), error->description);
        co_return;
    }
    if (const auto error = co_await manager->remove()) {
        result.error(QStringLiteral("remove_failed"), error->description);
        co_return;
    }
    result.success(true);
}

} // namespace halyard::host
