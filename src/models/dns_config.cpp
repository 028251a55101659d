#include "models/dns_config.h"

namespace halyard {

namespace {

std::vector<DnsProvider> buildCatalogue()
{
    return {
        DnsProvider{QStringLiteral("quad9"),
                    QStringLiteral("Quad9"),
                    QStringLiteral("https://dns.quad9.net/dns-query"),
                    QStringLiteral("dns.quad9.net"),
                    {QStringLiteral("9.9.9.9"), QStringLiteral("149.112.112.112")},
                    {QStringLiteral("2620:fe::fe"), QStringLiteral("2620:fe::9")},
                    QStringLiteral("dnsProviderQuad9"),
                    QStringLiteral("https://quad9.net/privacy/policy/"),
                    QStringLiteral("Quad9 Foundation (Switzerland)")},
        DnsProvider{QStringLiteral("cloudflare"),
                    QStringLiteral("Cloudflare"),
                    QStringLiteral("https://cloudflare-dns.com/dns-query"),
                    QStringLiteral("cloudflare-dns.com"),
                    {QStringLiteral("1.1.1.1"), QStringLiteral("1.0.0.1")},
                    {QStringLiteral("2606:4700:4700::1111"), QStringLiteral("2606:4700:4700::1001")},
                    QStringLiteral("dnsProviderCloudflare"),
                    QStringLiteral("https://developers.cloudflare.com/1.1.1.1/privacy/"
                                   "public-dns-resolver/"),
                    QStringLiteral("Cloudflare, Inc.")},
        DnsProvider{QStringLiteral("google"),
                    QStringLiteral("Google"),
                    QStringLiteral("https://dns.google/dns-query"),
                    QStringLiteral("dns.google"),
                    {QStringLiteral("8.8.8.8"), QStringLiteral("8.8.4.4")},
                    {QStringLiteral("2001:4860:4860::8888"), QStringLiteral("2001:4860:4860::8844")},
                    QStringLiteral("dnsProviderGoogle"),
                    QStringLiteral("https://developers.google.com/speed/public-dns/privacy"),
                    QStringLiteral("Google LLC")},
    };
}

QString toQString(const nlohmann::ordered_json &value)
{
    return QString::fromStdString(value.get<std::string>());
}

} // namespace

const std::vector<DnsProvider> &DnsProvider::catalogue()
{
    static const std::vector<DnsProvider> entries = buildCatalogue();
    return entries;
}

const DnsProvider &DnsProvider::byId(const QString &id)
{
    const auto &entries = catalogue();
    for (const auto &entry : entries) {
        if (entry.id == id)
            return entry;
    }
    return entries.front();
}

QString dnsModeName(DnsMode mode)
{
    switch (mode) {
    case DnsMode::system: return QStringLiteral("system");
    case DnsMode::doh: return QStringLiteral("doh");
    case DnsMode::dot: return QStringLiteral("dot");
    case DnsMode::custom: return QStringLiteral("custom");
    }
    return QStringLiteral("system");
}

QString dnsModeLabelKey(DnsMode mode)
{
    switch (mode) {
    case DnsMode::system: return QStringLiteral("dnsModeSystem");
    case DnsMode::doh: return QStringLiteral("dnsModeDoh");
    case DnsMode::dot: return QStringLiteral("dnsModeDot");
    case DnsMode::custom: return QStringLiteral("dnsModeCustom");
    }
    return QStringLiteral("dnsModeSystem");
}

QString dnsProfileModeName(DnsProfileMode mode)
{
    switch (mode) {
    case DnsProfileMode::system: return QStringLiteral("system");
    case DnsProfileMode::doh: return QStringLiteral("doh");
    case DnsProfileMode::dot: return QStringLiteral("dot");
    }
    return QStringLiteral("system");
}

QString DnsSettings::effectiveDohUrl() const
{
    if (mode == DnsMode::custom && !customDohUrl.isEmpty())
        return customDohUrl;
    return provider().dohUrl;
}

QString DnsSettings::effectiveDotHost() const
{
    if (mode == DnsMode::custom && !customDotHost.isEmpty())
        return customDotHost;
    return provider().dotHost;
}

DnsSettings DnsSettings::copyWith(const DnsSettingsChanges &changes) const
{
    DnsSettings copy = *this;
    if (changes.mode)
        copy.mode = *changes.mode;
    if (changes.providerId)
        copy.providerId = *changes.providerId;
    if (changes.customDohUrl)
        copy.customDohUrl = *changes.customDohUrl;
    if (changes.customDotHost)
        copy.customDotHost = *changes.customDotHost;
    if (changes.cacheEnabled)
        copy.cacheEnabled = *changes.cacheEnabled;
    if (changes.fallbackEnabled)
        copy.fallbackEnabled = *changes.fallbackEnabled;
    if (changes.hijackDetection)
        copy.hijackDetection = *changes.hijackDetection;
    return copy;
}

nlohmann::ordered_json DnsSettings::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["mode"] = dnsModeName(mode).toStdString();
    json["provider"] = providerId.toStdString();
    json["doh_url"] = effectiveDohUrl().toStdString();
    json["dot_host"] = effectiveDotHost().toStdString();
    auto list = nlohmann::ordered_json::array();
    for (const auto &server : servers)
        list.push_back(server.toStdString());
    json["servers"] = std::move(list);
    json["cache"] = cacheEnabled;
    json["fallback"] = fallbackEnabled;
    json["hijack_detection"] = hijackDetection;
    return json;
}

DnsSettings DnsSettings::fromJson(const nlohmann::ordered_json &json)
{
    if (!json.is_object())
        return DnsSettings{};

    // null counts as missing, as the stored-form readers do everywhere.
    auto present = [&](const char *key) {
        auto it = json.find(key);
        return it != json.end() && !it->is_null();
    };
    auto stringOr = [&](const char *key, const QString &fallback, bool &bad) -> QString {
        if (!present(key))
            return fallback;
        const auto &value = json.at(key);
        if (!value.is_string()) {
            bad = true;
            return fallback;
        }
        return toQString(value);
    };
    auto flagOr = [&](const char *key, bool &bad) -> bool {
        if (!present(key))
            return true;
        const auto &value = json.at(key);
        if (!value.is_boolean()) {
            bad = true;
            return true;
        }
        return value.get<bool>();
    };

    bool bad = false;
    DnsSettings settings;
    // Any text that is not a known mode, a missing key included, reads as
    // system; a non-text mode is a damaged record.
    const QString modeText = stringOr("mode", QString(), bad);
    if (modeText == QLatin1String("doh"))
        settings.mode = DnsMode::doh;
    else if (modeText == QLatin1String("dot"))
        settings.mode = DnsMode::dot;
    else if (modeText == QLatin1String("custom"))
        settings.mode = DnsMode::custom;
    else
        settings.mode = DnsMode::system;

    settings.providerId = stringOr("provider", QStringLiteral("quad9"), bad);
    settings.customDohUrl = stringOr("doh_url", QString(), bad);
    settings.customDotHost = stringOr("dot_host", QString(), bad);
    if (present("servers")) {
        const auto &list = json.at("servers");
        if (!list.is_array()) {
            bad = true;
        } else {
            for (const auto &item : list) {
                if (!item.is_string()) {
                    bad = true;
                    break;
                }
                settings.servers.append(toQString(item));
            }
        }
    }
    settings.cacheEnabled = flagOr("cache", bad);
    settings.fallbackEnabled = flagOr("fallback", bad);
    settings.hijackDetection = flagOr("hijack_detection", bad);

    if (bad)
        return DnsSettings{};
    return settings;
}

} // namespace halyard
