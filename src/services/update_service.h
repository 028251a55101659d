#pragma once

#include "models/distribution_endpoint.h"
#include "services/storage_service.h"

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>

namespace halyard {

// Text keys to texts, in insertion order (the order the store gave them).
using TextMap = nlohmann::ordered_map<QString, QString>;

// What blocklist tables are installed on this machine: what the store and
// the table folder hold. The updater (blocklist_updater.h) writes them; the
// custom list is never written here.
class UpdateService {
public:
    using DirectoryLookup = std::function<QString()>;

    UpdateService(std::shared_ptr<StorageService> storage, DistributionEndpoint endpoint,
                  DirectoryLookup applicationSupportDirectory);

    // Whether tables are downloaded at all (the endpoint's updatesEnabled).
    bool updatesOffered() const { return m_endpoint.updatesEnabled; }

    // "blocklist_versions", every value as text; empty when absent or damaged.
    TextMap installedVersions() const;
    // "blocklist_checked_at" as ISO 8601; none when empty, absent or unparsable.
    std::optional<QDateTime> lastChecked() const;
    // "custom_list" when it holds a JSON object.
    std::optional<Json> customList() const;

    // Table id → absolute path of its table file. Without table updates and
    // without a custom list the folder is not even looked at. Fails when the
    // table folder cannot be made.
    QCoro::Task<TextMap> installedTables() const;

    // "<application support>/blocklists", made if missing. A Linux desktop
    // has no shared app-group container, so the support folder is the root.
    QString tableDirectory() const;

    // A table id names a file in the table folder and nothing else: no
    // separators, no "..", no NUL, not empty.
    static bool isSafeTableId(const QString &id);

private:
    std::shared_ptr<StorageService> m_storage;
    DistributionEndpoint m_endpoint;
    DirectoryLookup m_supportDirectory;
};

} // namespace halyard
