#include "models/protection_rules.h"

#include "models/json_read.h"

namespace halyard {

using Json = nlohmann::ordered_json;

QString blockCategoryId(BlockCategory category)
{
    switch (category) {
    case BlockCategory::malware: return QStringLiteral("malware");
    case BlockCategory::phishing: return QStringLiteral("phishing");
    case BlockCategory::ads: return QStringLiteral("ads");
    case BlockCategory::cryptoMining: return QStringLiteral("crypto_mining");
    case BlockCategory::custom: return QStringLiteral("custom");
    }
    return QStringLiteral("ads");
}

BlockCategory blockCategoryFromId(const QString &id)
{
    if (id == QLatin1String("crypto_mining") || id == QLatin1String("cryptoMining"))
        return BlockCategory::cryptoMining;
    for (const auto category : allBlockCategories()) {
        if (id == blockCategoryId(category))
            return category;
    }
    return BlockCategory::ads;
}

const std::vector<BlockCategory> &allBlockCategories()
{
    static const std::vector<BlockCategory> all{BlockCategory::malware, BlockCategory::phishing, BlockCategory::ads,
                                                BlockCategory::cryptoMining, BlockCategory::custom};
    return all;
}

QString ruleActionName(RuleAction action)
{
    return action == RuleAction::allow ? QStringLiteral("allow") : QStringLiteral("block");
}

Json DomainRule::toJson() const
{
    Json json = Json::object();
    json["pattern"] = pattern.toStdString();
    json["action"] = ruleActionName(action).toStdString();
    json["source"] = source.toStdString();
    return json;
}

DomainRule DomainRule::fromJson(const Json &json)
{
    DomainRule rule;
    const auto pattern = json_read::text(json, "pattern");
    if (!pattern)
        throw JsonShapeError("a domain rule needs a \"pattern\"");
    rule.pattern = *pattern;
    // Stored by someone else's hand, an action or source of the wrong type
    // reads like a missing one.
    const auto actionIt = json.find("action");
    rule.action = actionIt != json.end() && actionIt->is_string() && actionIt->get<std::string>() == "allow"
                      ? RuleAction::allow
                      : RuleAction::block;
    const auto sourceIt = json.find("source");
    if (sourceIt != json.end() && sourceIt->is_string())
        rule.source = QString::fromStdString(sourceIt->get<std::string>());
    return rule;
}

} // namespace halyard
