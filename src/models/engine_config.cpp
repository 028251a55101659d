#include "models/engine_config.h"

namespace halyard {

nlohmann::ordered_json EngineConfig::toJson() const
{
    using Json = nlohmann::ordered_json;

    Json categories = Json::array();
    for (const auto category : blocklists)
        categories.push_back(blockCategoryId(category).toStdString());

    Json rules = Json::array();
    for (const auto &rule : domainRules)
        rules.push_back(rule.toJson());

    Json tableMap = Json::object();
    for (const auto &[id, path] : tables)
        tableMap[id.toStdString()] = path.toStdString();

    Json json = Json::object();
    json["dns"] = dns.toJson();
    json["profile"] = profile.toJson();
    json["blocklists"] = std::move(categories);
    json["domain_rules"] = std::move(rules);
    json["tables"] = std::move(tableMap);
    json["failure_mode"] = failureModeId(failureMode).toStdString();
    json["auto_start"] = autoStart;
    json["detailed_log"] = detailedLog;
    return json;
}

QString SystemDnsTarget::key() const
{
    switch (kind) {
    case Kind::catalogue: return provider.dohUrl;
    // Host names are not case-sensitive; the addresses are looked up anew at
    // every hand-over and are not part of the choice.
    case Kind::customDot: return QStringLiteral("dot:") + dotHost.toLower();
    case Kind::unusable: break;
    }
    return QStringLiteral("unusable:") + lookupUrl;
}

SystemDnsTarget SystemDnsTarget::of(const DnsSettings &settings)
{
    if (settings.mode == DnsMode::custom) {
        const QString host = settings.customDotHost.trimmed();
        if (!host.isEmpty())
            return SystemDnsTarget{Kind::customDot, {}, host, settings.effectiveDohUrl()};
        if (!settings.customDohUrl.isEmpty()) {
            // A catalogue resolver typed in by hand is still that resolver.
            for (const DnsProvider &row : DnsProvider::catalogue())
                if (row.dohUrl == settings.customDohUrl)
                    return SystemDnsTarget{Kind::catalogue, row, row.dotHost, {}};
            return SystemDnsTarget{Kind::unusable, {}, {}, settings.customDohUrl};
        }
    }
    const DnsProvider &row = settings.provider();
    return SystemDnsTarget{Kind::catalogue, row, row.dotHost, {}};
}

} // namespace halyard
