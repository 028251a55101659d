#pragma once

#include "models/protection_rules.h"
#include "services/blocklist_download.h"
#include "services/blocklist_service.h"
#include "services/storage_service.h"
#include "services/trust_anchors.h"
#include "services/update_service.h"

#include <QCoroTask>
#include <QString>

#include <memory>
#include <vector>

namespace halyard {

struct BlocklistUpdaterOptions {
    ListDownloadLimits limits;
    // Trust anchors on top of the system store: tests' CAs, never production's.
    TrustAnchors extraCaCertificates;
};

// What one pass over the lists did.
struct BlocklistUpdateRun {
    struct List {
        enum class Result { installed, unchanged, failed };
        QString id;
        Result result = Result::failed;
        QString error; // why a failed list kept its old table
    };
    std::vector<List> lists;
    bool ran = false; // false: updates are not offered, or a pass was already running

    bool changedTables() const;
    // Every list was checked: a new table, or the publisher said unchanged.
    bool allChecked() const;
};

// Keeps the tables of the enabled categories' lists up to date: downloads
// each (conditionally, from what the last download returned), judges it,
// installs it atomically as "<id>.bin" in the table folder and records its
// version, its validators and the check time in the store. A list that fails
// in any way keeps its old table and version.
class BlocklistUpdater {
public:
    using Options = BlocklistUpdaterOptions;

    BlocklistUpdater(std::shared_ptr<StorageService> storage, std::shared_ptr<BlocklistService> catalogue,
                     std::shared_ptr<UpdateService> updates, Options options = Options{});

    // One pass over the catalogue's lists of `categories`, one list after the
    // other (a 12 MiB list at a time is enough memory). The check time is
    // stored when every list was checked. Never throws; failures are logged
    // and reported in the run.
    QCoro::Task<BlocklistUpdateRun> update(std::vector<BlockCategory> categories);

    // The version recorded for a list whose download returned `lastModified`:
    // that day (UTC), or the day of the download when the server sent none.
    // A day, not the ETag: people read it on the attributions screen.
    static QString versionFor(const QByteArray &lastModified, const QDateTime &downloadedAt);

private:
    QCoro::Task<BlocklistUpdateRun::List> updateList(Blocklist list, QString directory);
    QCoro::Task<void> record(const QString &id, const QString &version, const ListValidators &validators);

    std::shared_ptr<StorageService> m_storage;
    std::shared_ptr<BlocklistService> m_catalogue;
    std::shared_ptr<UpdateService> m_updates;
    Options m_options;
    bool m_running = false;
};

} // namespace halyard
