#include "services/blocklist_updater.h"

#include "models/local_time.h"
#include "platform/log_categories.h"
#include "services/atomic_file.h"
#include "services/parsed_blocklist.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTimeZone>

#include <algorithm>
#include <optional>

namespace halyard {

namespace {

using Result = BlocklistUpdateRun::List::Result;

// Names in an installed table: ours are one name a line.
std::optional<std::size_t> namesInTable(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    std::size_t lines = 0;
    while (!file.atEnd()) {
        const QByteArray piece = file.read(1 << 20);
        if (piece.isEmpty())
            break;
        lines += std::size_t(piece.count('\n'));
    }
    return lines;
}

// RAII for the one-pass-at-a-time flag: a pass that ends on any path frees it.
class Running {
public:
    explicit Running(bool &flag) : m_flag(flag) { m_flag = true; }
    ~Running() { m_flag = false; }
    Running(const Running &) = delete;
    Running &operator=(const Running &) = delete;

private:
    bool &m_flag;
};

} // namespace

bool BlocklistUpdateRun::changedTables() const
{
    return std::any_of(lists.begin(), lists.end(), [](const List &list) { return list.result == Result::installed; });
}

bool BlocklistUpdateRun::allChecked() const
{
    return ran &&
           std::none_of(lists.begin(), lists.end(), [](const List &list) { return list.result == Result::failed; });
}

BlocklistUpdater::BlocklistUpdater(std::shared_ptr<StorageService> storage, std::shared_ptr<BlocklistService> catalogue,
                                   std::shared_ptr<UpdateService> updates, Options options)
    : m_storage(std::move(storage)), m_catalogue(std::move(catalogue)), m_updates(std::move(updates)),
      m_options(std::move(options))
{}

QString BlocklistUpdater::versionFor(const QByteArray &lastModified, const QDateTime &downloadedAt)
{
    // HTTP dates are always this form, in English, in GMT (RFC 9110, 5.6.7).
    QDateTime modified = QLocale::c().toDateTime(QString::fromLatin1(lastModified).trimmed(),
                                                 QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    if (modified.isValid()) {
        modified.setTimeZone(QTimeZone::utc());
        return modified.date().toString(Qt::ISODate);
    }
    return downloadedAt.toUTC().date().toString(Qt::ISODate);
}

QCoro::Task<BlocklistUpdateRun> BlocklistUpdater::update(std::vector<BlockCategory> categories)
{
    BlocklistUpdateRun run;
    if (!m_updates->updatesOffered() || m_running)
        co_return run;
    Running running(m_running);
    run.ran = true;

    std::vector<Blocklist> wanted;
    QString directory;
    try {
        // Named first: g++ 12 mishandles a temporary awaited inside a range-for.
        std::vector<Blocklist> catalogue = co_await m_catalogue->load();
        for (Blocklist &list : catalogue) {
            const bool enabled = std::find(categories.begin(), categories.end(), list.category) != categories.end();
            if (enabled && !list.downloadUrl.isEmpty() && UpdateService::isSafeTableId(list.id))
                wanted.push_back(std::move(list));
        }
        if (!wanted.empty())
            directory = m_updates->tableDirectory();
    } catch (const std::exception &failure) {
        qCWarning(lcStorage, "no blocklist was updated: %s", failure.what());
        for (const Blocklist &list : wanted)
            run.lists.push_back({list.id, Result::failed, QString::fromUtf8(failure.what())});
        if (wanted.empty())
            run.lists.push_back({QString(), Result::failed, QString::fromUtf8(failure.what())});
        co_return run;
    }

    for (const Blocklist &list : wanted) {
        BlocklistUpdateRun::List outcome = co_await updateList(list, directory);
        if (outcome.result == Result::failed)
            qCWarning(lcStorage, "blocklist %s kept its table: %s", qPrintable(outcome.id), qPrintable(outcome.error));
        run.lists.push_back(std::move(outcome));
    }
    if (!run.lists.empty() && run.allChecked()) {
        try {
            co_await m_storage->setString(StorageKeys::blocklistCheckedAt, LocalTime::now().toIsoText());
        } catch (const std::exception &failure) {
            qCWarning(lcStorage, "the blocklist check time could not be stored: %s", failure.what());
        }
    }
    co_return run;
}

QCoro::Task<BlocklistUpdateRun::List> BlocklistUpdater::updateList(Blocklist list, QString directory)
{
    BlocklistUpdateRun::List outcome{list.id, Result::failed, {}};
    const QString path = directory + QLatin1Char('/') + list.id + QStringLiteral(".bin");

    // Validators only for a table we still have with its version: a 304 to
    // a list whose file went missing would leave it missing.
    ListValidators previous;
    const auto stored = m_storage->getJson(StorageKeys::blocklistValidators);
    if (stored && stored->is_object() && stored->contains(list.id.toStdString()) && QFile::exists(path) &&
        m_updates->installedVersions().count(list.id))
        previous = ListValidators::fromJson(stored->at(list.id.toStdString()));

    const QDateTime startedAt = QDateTime::currentDateTimeUtc();
    const ListDownload download =
        co_await downloadList(QUrl(list.downloadUrl), previous, m_options.limits, m_options.extraCaCertificates);
    if (download.result == ListDownload::Result::unchanged) {
        outcome.result = Result::unchanged;
        co_return outcome;
    }
    if (download.result == ListDownload::Result::failed) {
        outcome.error = download.error;
        co_return outcome;
    }

    BlocklistCheck check;
    check.complete = download.complete;
    ParsedBlocklist parsed;
    if (download.complete) {
        parsed = ParsedBlocklist::parse(std::string_view(download.body.constData(), std::size_t(download.body.size())));
        check.names = parsed.names.size();
        check.malformedLines = parsed.malformedLines;
    }
    check.previousNames = namesInTable(path);
    if (const auto verdict = check.verdict(); verdict != BlocklistCheck::Verdict::accept) {
        outcome.error = BlocklistCheck::verdictText(verdict);
        co_return outcome;
    }

    try {
        replaceFileAtomically(path, parsed.normalisedText());
    } catch (const std::exception &failure) {
        outcome.error = QString::fromUtf8(failure.what());
        co_return outcome;
    }
    // The table is in place; a store that fails now leaves the old version
    // beside it, which the next pass mends.
    try {
        co_await record(list.id, versionFor(download.validators.lastModified, startedAt), download.validators);
    } catch (const std::exception &failure) {
        qCWarning(lcStorage, "blocklist %s was installed but not recorded: %s", qPrintable(list.id), failure.what());
    }
    outcome.result = Result::installed;
    co_return outcome;
}

QCoro::Task<void> BlocklistUpdater::record(const QString &id, const QString &version, const ListValidators &validators)
{
    const std::string key = id.toStdString();
    Json versions = m_storage->getJson(StorageKeys::blocklistVersions).value_or(Json::object());
    if (!versions.is_object())
        versions = Json::object();
    versions[key] = version.toStdString();
    Json stored = m_storage->getJson(StorageKeys::blocklistValidators).value_or(Json::object());
    if (!stored.is_object())
        stored = Json::object();
    stored[key] = validators.toJson();
    co_await m_storage->setJson(StorageKeys::blocklistValidators, stored);
    co_await m_storage->setJson(StorageKeys::blocklistVersions, versions);
}

} // namespace halyard
