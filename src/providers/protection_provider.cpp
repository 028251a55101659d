#include "providers/protection_provider.h"

#include "models/json_read.h"
#include "platform/detached_task.h"
#include "platform/log_categories.h"

#include <QPointer>

#include <algorithm>

namespace halyard {

ProtectionProvider::ProtectionProvider(std::shared_ptr<StorageService> storage,
                                       std::shared_ptr<BlocklistService> blocklists,
                                       std::shared_ptr<UpdateService> updates, QObject *parent)
    : QObject(parent), m_storage(std::move(storage)), m_blocklists(std::move(blocklists)), m_updates(std::move(updates))
{
    for (const QString &id : m_storage->getStringList(StorageKeys::blocklistCategories)) {
        const BlockCategory category = blockCategoryFromId(id);
        if (std::find(m_categories.begin(), m_categories.end(), category) == m_categories.end())
            m_categories.push_back(category);
    }
    for (const auto &stored : m_storage->getJsonList(StorageKeys::domainRules)) {
        try {
            m_rules.push_back(DomainRule::fromJson(stored));
        } catch (const JsonShapeError &) {
            // A stored rule without a pattern rules nothing; the others stand.
        }
    }
}

QCoro::Task<void> ProtectionProvider::addDomainRule(DomainRule rule)
{
    const bool known = std::any_of(m_rules.begin(), m_rules.end(),
                                   [&](const DomainRule &existing) { return existing.pattern == rule.pattern; });
    if (known)
        co_return;
    auto rules = m_rules;
    rules.push_back(std::move(rule));
    m_rules = std::move(rules);
    emit changed();
    co_await storeRules();
}

QCoro::Task<void> ProtectionProvider::removeDomainRule(QString pattern)
{
    std::vector<DomainRule> kept;
    std::copy_if(m_rules.begin(), m_rules.end(), std::back_inserter(kept),
                 [&](const DomainRule &rule) { return rule.pattern != pattern; });
    m_rules = std::move(kept);
    emit changed();
    co_await storeRules();
}

QCoro::Task<void> ProtectionProvider::storeRules()
{
    Json list = Json::array();
    for (const auto &rule : m_rules)
        list.push_back(rule.toJson());
    co_await m_storage->setJson(StorageKeys::domainRules, list);
}

QCoro::Task<void> ProtectionProvider::loadInstalledTables()
{
    QPointer<ProtectionProvider> self(this);
    TextMap tables = co_await m_updates->installedTables();
    if (!self)
        co_return;
    m_tables = std::move(tables);
    if (!m_tables.empty())
        emit changed();
}

QCoro::Task<void> ProtectionProvider::refreshAfterUpdate(bool tablesChanged)
{
    QPointer<ProtectionProvider> self(this);
    if (tablesChanged) {
        TextMap tables = co_await m_updates->installedTables();
        if (!self)
            co_return;
        m_tables = std::move(tables);
    }
    emit changed();
}

QStringList ProtectionProvider::categoryIds() const
{
    QStringList ids;
    for (const auto category : m_categories)
        ids << blockCategoryId(category);
    return ids;
}

void ProtectionProvider::requestAddDomainRule(const QString &pattern, const QString &action)
{
    if (action != ruleActionName(RuleAction::block) && action != ruleActionName(RuleAction::allow)) {
        qCWarning(lcUi, "an unknown rule action was asked for: %s", qPrintable(action));
        return;
    }
    DomainRule rule;
    rule.pattern = pattern;
    rule.action = action == ruleActionName(RuleAction::allow) ? RuleAction::allow : RuleAction::block;
    startDetached(addDomainRule(std::move(rule)), lcStorage, "a domain rule could not be stored");
}

void ProtectionProvider::requestRemoveDomainRule(const QString &pattern)
{
    startDetached(removeDomainRule(pattern), lcStorage, "the domain rules could not be stored");
}

QList<Blocklist> ProtectionProvider::blocklistList() const
{
    const auto &lists = m_blocklists->lists();
    return {lists.begin(), lists.end()};
}

QVariantMap ProtectionProvider::installedVersionMap() const
{
    QVariantMap versions;
    for (const auto &[id, version] : m_updates->installedVersions())
        versions.insert(id, version);
    return versions;
}

QList<BlocklistTable> ProtectionProvider::tableList() const
{
    QList<BlocklistTable> list;
    for (const auto &[id, path] : m_tables)
        list << BlocklistTable{id, path};
    return list;
}

} // namespace halyard
