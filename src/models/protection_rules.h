#pragma once

#include <QObject>
#include <QString>

#include <nlohmann/json.hpp>

#include <vector>

namespace halyard {

// What a blocklist blocks. The order is the declaration order everywhere.
enum class BlockCategory { malware, phishing, ads, cryptoMining, custom };

// "malware", "phishing", "ads", "crypto_mining", "custom".
QString blockCategoryId(BlockCategory category);
// "crypto_mining" or a value's exact name; any other text counts as ads, so
// an old or damaged stored id still means something.
BlockCategory blockCategoryFromId(const QString &id);
const std::vector<BlockCategory> &allBlockCategories();

enum class RuleAction { block, allow };

QString ruleActionName(RuleAction action);

// One per-domain rule. Two rules are the same rule when their patterns are equal.
struct DomainRule {
    Q_GADGET
    Q_PROPERTY(QString pattern MEMBER pattern)
    // "block" or "allow".
    Q_PROPERTY(QString action READ actionName)
    Q_PROPERTY(QString source MEMBER source)

public:
    QString pattern;
    RuleAction action = RuleAction::block;
    QString source = QStringLiteral("user");

    nlohmann::ordered_json toJson() const;
    // Throws JsonShapeError when "pattern" is not a text. "action" is allow
    // only for exactly "allow"; a missing source is "user".
    static DomainRule fromJson(const nlohmann::ordered_json &json);

    QString actionName() const { return ruleActionName(action); }
};

// An installed blocklist table: the list's id and the file it was saved to.
struct BlocklistTable {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString path MEMBER path)

public:
    QString id;
    QString path;
};

} // namespace halyard
