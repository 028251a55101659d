// Blocklist updates against the node fixture's lists over HTTPS on loopback:
// a good list installed and recorded, a conditional request answered 304,
// and every broken download (too large, cut short, garbage, stalled, an
// error status, a list that shrank to almost nothing, a failed install)
// leaving the old table, its version and its validators as they were.

#include "peers.h"

#include "services/blocklist_updater.h"
#include "support/await.h"
#include "support/memory_assets.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace halyard;
using namespace std::chrono_literals;
namespace Keys = halyard::StorageKeys;
using Result = BlocklistUpdateRun::List::Result;

namespace {

// A file that cannot be opened gives an empty array, the same as an empty file, so a missing table
// shows up as a failed comparison with the expected bytes.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The certificates, the list server and the temporary folder are shared by all tests, while each
// test builds its own Machine, so stored settings and tables do not leak from one to the next. The
// server's request log does carry over: a test looks at the last request for a path or compares
// counts taken before and after.
class TestBlocklistUpdates : public QObject {
    Q_OBJECT

    peers::Certs m_certs;
    peers::Fixture m_lists;
    QTemporaryDir m_dir;
    // Numbers the machines so that each gets its own names inside m_dir: the first uses m1.conf
    // for its settings and m1 as its support folder.
    int m_counter = 0;

    // One machine: a store, a support folder, and a catalogue naming lists
    // by fixture path.
    struct Machine {
        std::shared_ptr<StorageService> storage;
        QString support;
        std::shared_ptr<UpdateService> updates;

        QString tables() const { return support + QStringLiteral("/blocklists"); }
        QString table(const QString &id) const { return tables() + QLatin1Char('/') + id + QStringLiteral(".bin"); }
        // An id with no recorded version reads as an empty string.
        QString version(const QString &id) const { return updates->installedVersions()[id]; }
        // The stored validators as JSON text, so that two states can be compared as strings. With
        // nothing stored, the default Json dumps as "null", which aFailedInstallLeavesNoTemporary
        // expects.
        QString validators() const
        {
            return QString::fromStdString(storage->getJson(Keys::blocklistValidators).value_or(Json()).dump());
        }
        // Directories are listed as well as files, because one test puts a directory where a table
        // belongs. A folder that does not exist gives an empty list.
        QStringList folder() const { return QDir(tables()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); }
    };

    Machine machine(bool updatesOffered = true)
    {
        Machine m;
        const QString name = QStringLiteral("m%1").arg(++m_counter);
        m.storage = std::make_shared<StorageService>(
            std::make_shared<SettingsPreferenceStore>(m_dir.filePath(name + QStringLiteral(".conf"))));
        // Only the path is chosen here and nothing is created on disk;
        // withoutUpdatesNothingIsFetched relies on that when it checks that no table folder
        // exists.
        m.support = m_dir.filePath(name);
        DistributionEndpoint endpoint;
        endpoint.updatesEnabled = updatesOffered;
        // The lambda holds its own copy of the path. A reference to the local m could dangle once
        // the Machine has been returned.
        m.updates = std::make_shared<UpdateService>(m.storage, endpoint, [support = m.support] { return support; });
        return m;
    }

    // Lists as (id, category, fixture path); an empty path leaves out the
    // download link.
    std::shared_ptr<BlocklistService> catalogue(const QList<std::tuple<QString, QString, QString>> &lists)
    {
        Json entries = Json::array();
        for (const auto &[id, category, path] : lists) {
            Json entry = {{"id", id.toStdString()}, {"category", category.toStdString()}};
            if (!path.isEmpty())
                entry["download_url"] = m_lists.url(path).toStdString();
            entries.push_back(entry);
        }
        auto assets = std::make_shared<test::MemoryAssets>();
        assets->put(QString::fromLatin1(BlocklistService::kIndexAsset),
                    QByteArray::fromStdString(Json{{"lists", entries}}.dump()));
        return std::make_shared<BlocklistService>(assets);
    }

    // Runs one whole update pass and blocks until it ends. Each call builds a new updater, so what
    // a second pass knows of the first comes from the Machine's storage, its update service and
    // the files on disk.
    BlocklistUpdateRun update(const Machine &m, std::shared_ptr<BlocklistService> lists,
                              std::vector<BlockCategory> categories = {BlockCategory::ads},
                              ListDownloadLimits limits = {})
    {
        BlocklistUpdater::Options options;
        // The fixture's certificate comes from the test CA, which the system does not know;
        // without this the HTTPS connections would be refused.
        options.extraCaCertificates = m_certs.ca();
        options.limits = limits;
        BlocklistUpdater updater(m.storage, std::move(lists), m.updates, options);
        return test::await(updater.update(std::move(categories)));
    }

    static ListDownloadLimits smallLimits()
    {
        ListDownloadLimits limits;
        // 65536 bytes, the number quoted in the "larger than" errors of the broken download rows;
        // change them together. The 200 names of /plain have to fit below it, since that list is
        // installed under the same limits.
        limits.maxBytes = 64 * 1024;
        return limits;
    }

    // The fixture's request lines for `path` so far.
    QList<QJsonObject> requestsFor(const QString &path)
    {
        QList<QJsonObject> found;
        // The request lines come through a pipe from another process and may arrive after the
        // reply did, hence the wait of up to 50 ms. The result covers everything since the fixture
        // started, including requests made by earlier tests.
        for (const QByteArray &line : m_lists.lines(50)) {
            if (!line.startsWith("REQUEST "))
                continue;
            // "REQUEST " is 8 characters long, and the rest of the line is a JSON object. A line
            // that does not parse gives an empty object, whose url matches no path.
            const QJsonObject request = QJsonDocument::fromJson(line.mid(8)).object();
            if (request.value(QStringLiteral("url")).toString() == path)
                found << request;
        }
        return found;
    }

    static QString header(const QJsonObject &request, const QString &name)
    {
        const QJsonArray raw = request.value(QStringLiteral("rawHeaders")).toArray();
        // Names and values alternate in one flat array. In ["Host", "localhost", "If-None-Match",
        // "\"v1\""] the name is found at i = 2 and the value returned is element 3. The bound i +
        // 1 keeps a name without a value from reading past the end. A header that was not sent
        // gives an empty string.
        for (qsizetype i = 0; i + 1 < raw.size(); i += 2) {
            if (raw[i].toString().compare(name, Qt::CaseInsensitive) == 0)
                return raw[i + 1].toString();
        }
        return {};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The certificates come before the fixture, which is handed their folder on its command
        // line. A failure here makes Qt Test skip all the tests.
        QVERIFY(m_certs.generate());
        QVERIFY(m_lists.start(QStringLiteral("lists"), m_certs));
    }

    void aGoodListIsInstalledNormalisedAndRecorded()
    {
        const Machine m = machine();
        const auto run = update(m, catalogue({{"ads_list", "ads", "/hosts"}}));
        QCOMPARE(int(run.lists.size()), 1);
        // Compared before the result, so that a failed run prints the updater's own message and
        // not just a differing enum value.
        QCOMPARE(run.lists[0].error, QString());
        QCOMPARE(run.lists[0].result, Result::installed);
        QVERIFY(run.changedTables() && run.allChecked());

        // The installed table holds bare names, sorted, one to a line, with a newline after the
        // last.
        QCOMPARE(fileBytes(m.table("ads_list")),
                 QByteArray("ads.example.com\none.example\ntracker.example.net\ntwo.example\n"));
        QCOMPARE(m.folder(), QStringList{"ads_list.bin"});
        // The day the publisher last changed it.
        QCOMPARE(m.version("ads_list"), QStringLiteral("2015-10-21"));
        // Validators are kept per list id together with the URL they came from. The quotes are
        // part of the ETag and are stored with it; the version checked above is the day in
        // last_modified.
        const Json validators = {{"ads_list",
                                  {{"url", m_lists.url(QStringLiteral("/hosts")).toStdString()},
                                   {"etag", "\"v1\""},
                                   {"last_modified", "Wed, 21 Oct 2015 07:28:00 GMT"}}}};
        QCOMPARE(m.validators(), QString::fromStdString(validators.dump()));
        const auto checked = m.updates->lastChecked();
        QVERIFY(checked && checked->secsTo(QDateTime::currentDateTime()) < 60);
        // And it is what the update service now lists for the engine.
        const auto tables = test::await(m.updates->installedTables());
        QCOMPARE(tables.size(), std::size_t(1));
        QCOMPARE(tables.at(QStringLiteral("ads_list")), m.table("ads_list"));
    }

    void aListWithoutValidatorsIsVersionedByTheDownloadDay()
    {
        const Machine m = machine();
        const auto run = update(m, catalogue({{"plain", "ads", "/plain"}}));
        QCOMPARE(run.lists.at(0).result, Result::installed);
        QCOMPARE(m.version("plain"), QDateTime::currentDateTimeUtc().date().toString(Qt::ISODate));
        // One newline per name, so 200 names. The broken download test starts from this same list.
        QCOMPARE(fileBytes(m.table("plain")).count('\n'), 200);
        // Nothing to send back next time, so the next pass downloads it whole.
        QCOMPARE(update(m, catalogue({{"plain", "ads", "/plain"}})).lists.at(0).result, Result::installed);
        // The last request is that of the second pass; an empty value means that no ETag was sent.
        QCOMPARE(header(requestsFor(QStringLiteral("/plain")).last(), QStringLiteral("if-none-match")), QString());
    }

    void notModifiedKeepsTheTableAndCountsAsACheck()
    {
        const Machine m = machine();
        const auto lists = catalogue({{"ads_list", "ads", "/hosts"}});
        QCOMPARE(update(m, lists).lists.at(0).result, Result::installed);
        const QByteArray table = fileBytes(m.table("ads_list"));
        // Identical bytes could also come from a rewrite of the file, so the modification time is
        // kept to show that a 304 leaves it alone.
        const QDateTime installedAt = QFileInfo(m.table("ads_list")).lastModified();
        // Moves the last check far into the past; otherwise the time left by the first pass could
        // not be told from a new one.
        test::await(m.storage->setString(Keys::blocklistCheckedAt, QStringLiteral("2020-01-01T00:00:00")));

        const auto run = update(m, lists);
        QCOMPARE(run.lists.at(0).result, Result::unchanged);
        QVERIFY(!run.changedTables());
        // An unchanged list counts as checked though no table changed, which is what lets the
        // check time move forward.
        QVERIFY(run.allChecked());
        const QJsonObject request = requestsFor(QStringLiteral("/hosts")).last();
        QCOMPARE(header(request, QStringLiteral("if-none-match")), QStringLiteral("\"v1\""));
        QCOMPARE(header(request, QStringLiteral("if-modified-since")), QStringLiteral("Wed, 21 Oct 2015 07:28:00 GMT"));

        QCOMPARE(fileBytes(m.table("ads_list")), table);
        QCOMPARE(QFileInfo(m.table("ads_list")).lastModified(), installedAt);
        QCOMPARE(m.version("ads_list"), QStringLiteral("2015-10-21"));
        QVERIFY(m.updates->lastChecked()->date() > QDate(2020, 1, 1));
    }

    void aTableThatWentMissingIsDownloadedWhole()
    {
        const Machine m = machine();
        const auto lists = catalogue({{"ads_list", "ads", "/hosts"}});
        QCOMPARE(update(m, lists).lists.at(0).result, Result::installed);
        // Only the file goes. The version and validators stay in storage, so the next pass could
        // still send a conditional request if it did not look for the table.
        QVERIFY(QFile::remove(m.table("ads_list")));
        // A 304 would leave no table at all.
        QCOMPARE(update(m, lists).lists.at(0).result, Result::installed);
        QCOMPARE(header(requestsFor(QStringLiteral("/hosts")).last(), QStringLiteral("if-none-match")), QString());
        QVERIFY(QFile::exists(m.table("ads_list")));
    }

    void aBrokenDownloadKeepsTheOldTable_data()
    {
        // Each row gives the fixture path that breaks and a part of the error expected for it.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("error");
        QTest::newRow("too large, length declared") << "/big-declared"
                                                    << "larger than 65536 bytes";
        QTest::newRow("too large, chunked") << "/big-chunked"
                                            << "larger than 65536 bytes";
        QTest::newRow("cut short") << "/cut"
                                   << "cut short";
        QTest::newRow("garbage") << "/garbage"
                                 << "not names";
        QTest::newRow("binary") << "/binary"
                                << "no names";
        QTest::newRow("only comments") << "/comments-only"
                                       << "no names";
        // Depends on the list installed first: the new one is measured against the 200 names
        // already there, so on a fresh machine this row would not test the shrinking.
        QTest::newRow("a tenth of what we have") << "/few"
                                                 << "under a tenth";
        QTest::newRow("server error") << "/error"
                                      << "HTTP 500";
        QTest::newRow("not found") << "/missing"
                                   << "HTTP 404";
    }

    void aBrokenDownloadKeepsTheOldTable()
    {
        QFETCH(QString, path);
        QFETCH(QString, error);
        const Machine m = machine();
        // Installed first from a good list of 200 names.
        QCOMPARE(update(m, catalogue({{"a", "ads", "/plain"}}), {BlockCategory::ads}, smallLimits()).lists.at(0).result,
                 Result::installed);
        // The state to be found again afterwards. The second pass uses the same id "a" with
        // another path, so it aims at this very table.
        const QByteArray table = fileBytes(m.table("a"));
        const QString version = m.version("a");
        const QString validators = m.validators();
        // Written without a zone and read back as local time, which is why the comparison at the
        // end builds its QDateTime from a plain date and time.
        test::await(m.storage->setString(Keys::blocklistCheckedAt, QStringLiteral("2020-01-01T00:00:00")));

        // Then the publisher's file breaks.
        const auto run = update(m, catalogue({{"a", "ads", path}}), {BlockCategory::ads}, smallLimits());
        QCOMPARE(run.lists.at(0).result, Result::failed);
        QVERIFY2(run.lists.at(0).error.contains(error), qPrintable(run.lists.at(0).error));
        QVERIFY(!run.allChecked());
        QVERIFY(!run.changedTables());

        QCOMPARE(fileBytes(m.table("a")), table);
        QCOMPARE(m.version("a"), version);
        QCOMPARE(m.validators(), validators);
        QCOMPARE(m.folder(), QStringList{"a.bin"}); // no temporary left behind
        // A failed check is not a check.
        QCOMPARE(m.updates->lastChecked(), QDateTime(QDate(2020, 1, 1), QTime(0, 0)));
    }

    void aStalledDownloadRunsOutOfTime()
    {
        const Machine m = machine();
        ListDownloadLimits limits;
        // Only the time for a step is shortened; the other limits keep their defaults.
        limits.step = 1500ms; // production's is 30 s
        const auto run = update(m, catalogue({{"a", "ads", "/stall"}}), {BlockCategory::ads}, limits);
        QCOMPARE(run.lists.at(0).result, Result::failed);
        QVERIFY2(run.lists.at(0).error.contains(QLatin1String("ran out of time")), qPrintable(run.lists.at(0).error));
        // Nothing was installed beforehand, so a failed first download must leave no table, no
        // version and no check time.
        QVERIFY(!QFile::exists(m.table("a")));
        QVERIFY(m.updates->installedVersions().empty());
        QVERIFY(!m.updates->lastChecked());
    }

    void aFailedInstallLeavesNoTemporary()
    {
        const Machine m = machine();
        // Something that is not a file where the table goes: the rename fails.
        QVERIFY(QDir().mkpath(m.table("a") + QStringLiteral("/occupied")));
        const auto run = update(m, catalogue({{"a", "ads", "/plain"}}));
        QCOMPARE(run.lists.at(0).result, Result::failed);
        QVERIFY2(run.lists.at(0).error.contains(QLatin1String("cannot install")), qPrintable(run.lists.at(0).error));
        // The single entry is the directory made above; a second one would be a leftover of the
        // download.
        QCOMPARE(m.folder(), QStringList{"a.bin"});
        QVERIFY(QFileInfo(m.table("a")).isDir());
        QVERIFY(m.updates->installedVersions().empty());
        QCOMPARE(m.validators(), QStringLiteral("null"));
    }

    void onlyEnabledListsWithALinkAreFetched()
    {
        const Machine m = machine();
        // The /few row of the broken download test has already asked for this path, so the count
        // is compared with an earlier one and not with zero.
        const int before = requestsFor(QStringLiteral("/few")).size();
        // Three of the four entries drop out without being reported as failures: the phishing list
        // is in neither enabled category, no_link has no URL, and the id "../escape" would put its
        // table at blocklists/../escape.bin, outside the table folder.
        const auto run = update(m,
                                catalogue({{"ads_list", "ads", "/hosts"},
                                           {"phish", "phishing", "/few"},
                                           {"no_link", "ads", ""},
                                           {"../escape", "ads", "/plain"}}),
                                {BlockCategory::ads, BlockCategory::malware});
        QCOMPARE(int(run.lists.size()), 1);
        QCOMPARE(run.lists.at(0).id, QStringLiteral("ads_list"));
        QCOMPARE(requestsFor(QStringLiteral("/few")).size(), before);
        QCOMPARE(m.folder(), QStringList{"ads_list.bin"});

        // One list failing spoils the check time, not the other's table.
        test::await(m.storage->setString(Keys::blocklistCheckedAt, QStringLiteral("2020-01-01T00:00:00")));
        // The first pass left a table and validators for ads_list, so /hosts is answered with 304
        // here while /error fails. The results come in catalogue order.
        const auto mixed = update(m, catalogue({{"ads_list", "ads", "/hosts"}, {"bad", "ads", "/error"}}));
        QCOMPARE(int(mixed.lists.size()), 2);
        QCOMPARE(mixed.lists.at(0).result, Result::unchanged);
        QCOMPARE(mixed.lists.at(1).result, Result::failed);
        QCOMPARE(m.updates->lastChecked(), QDateTime(QDate(2020, 1, 1), QTime(0, 0)));
    }

    void withoutUpdatesNothingIsFetched()
    {
        const Machine m = machine(false);
        const int before = requestsFor(QStringLiteral("/hosts")).size();
        const auto run = update(m, catalogue({{"ads_list", "ads", "/hosts"}}));
        // With updates switched off at the endpoint the run reports that it did not take place,
        // which differs from a run that found no lists to fetch.
        QVERIFY(!run.ran);
        QVERIFY(run.lists.empty());
        QCOMPARE(requestsFor(QStringLiteral("/hosts")).size(), before);
        QVERIFY(!QFileInfo::exists(m.tables()));
    }
};

// A QCoreApplication is enough for the network, processes and timers used here, so no display is
// needed. The moc output is included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestBlocklistUpdates)
#include "test_blocklist_updates.moc"
