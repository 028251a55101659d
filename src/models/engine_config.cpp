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

} // namespace halyard
