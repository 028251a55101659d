#pragma once

#include "models/protection_rules.h"
#include "services/blocklist_service.h"
#include "services/storage_service.h"
#include "services/update_service.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <vector>

class QJSEngine;
class QQmlEngine;

namespace halyard {

// The protection rules: the block categories in force, the user's domain
// rules and the installed blocklist tables. Categories are read once; rules
// change only through add and remove; the tables are listed after start-up
// and again whenever an update pass installed a new one.
class ProtectionProvider : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QStringList categories READ categoryIds NOTIFY changed)
    Q_PROPERTY(QList<halyard::DomainRule> domainRules READ domainRuleList NOTIFY changed)
    // In the order they were installed.
    Q_PROPERTY(QList<halyard::BlocklistTable> tables READ tableList NOTIFY changed)
    Q_PROPERTY(QDateTime lastChecked READ lastCheckedOrNull NOTIFY changed)
    // The shipped catalogue, in its order, and the version installed of each
    // list by its id (a list never installed has no entry).
    Q_PROPERTY(QList<halyard::Blocklist> blocklists READ blocklistList NOTIFY changed)
    Q_PROPERTY(QVariantMap installedVersions READ installedVersionMap NOTIFY changed)

public:
    // QML's instance is the one in the engine's provider scope (defined with
    // the other singletons' factories in ui/qml_singletons.cpp).
    static ProtectionProvider *create(QQmlEngine *, QJSEngine *engine);

    ProtectionProvider(std::shared_ptr<StorageService> storage, std::shared_ptr<BlocklistService> blocklists,
                       std::shared_ptr<UpdateService> updates, QObject *parent = nullptr);

    // Without duplicates, in the order the store lists them.
    const std::vector<BlockCategory> &categories() const { return m_categories; }
    // A copy: a caller keeps what it took, whatever changes later.
    std::vector<DomainRule> domainRules() const { return m_rules; }
    const TextMap &tables() const { return m_tables; }
    std::optional<QDateTime> lastChecked() const { return m_updates->lastChecked(); }
    BlocklistService &blocklists() { return *m_blocklists; }

    // A pattern already in the list keeps its rule: nothing changes, nobody
    // is told. Otherwise notify, then store the whole list.
    QCoro::Task<void> addDomainRule(DomainRule rule);
    // Notifies and stores even when the pattern was not there.
    QCoro::Task<void> removeDomainRule(QString pattern);
    // Notifies only when some table is installed.
    QCoro::Task<void> loadInstalledTables();
    // After an update pass. A new table file may keep its path, so the
    // listeners are told even when the map reads the same: the engine
    // provider then pushes the configuration again and the engine reads the
    // file anew. Told also when nothing changed but the check time, which the
    // attributions screen shows.
    QCoro::Task<void> refreshAfterUpdate(bool tablesChanged);

    // For QML: `action` is "block" or "allow" (another text is refused with
    // a warning); the store is written later, as with the tasks above.
    Q_INVOKABLE void requestAddDomainRule(const QString &pattern, const QString &action);
    Q_INVOKABLE void requestRemoveDomainRule(const QString &pattern);

    QStringList categoryIds() const;
    QList<DomainRule> domainRuleList() const { return {m_rules.begin(), m_rules.end()}; }
    QList<BlocklistTable> tableList() const;
    QList<Blocklist> blocklistList() const;
    QVariantMap installedVersionMap() const;
    QDateTime lastCheckedOrNull() const { return lastChecked().value_or(QDateTime()); }

signals:
    void changed();

private:
    QCoro::Task<void> storeRules();

    std::shared_ptr<StorageService> m_storage;
    std::shared_ptr<BlocklistService> m_blocklists;
    std::shared_ptr<UpdateService> m_updates;
    std::vector<BlockCategory> m_categories;
    std::vector<DomainRule> m_rules;
    TextMap m_tables;
};

} // namespace halyard
