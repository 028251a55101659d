#include "models/json_read.h"
#include "models/protection_rules.h"
#include "services/blocklist_service.h"
#include "services/catalogue_error.h"
#include "services/update_service.h"

#include <QTemporaryDir>
#include <QtTest>

#include <set>

#include "support/await.h"
#include "support/memory_assets.h"

using namespace halyard;
namespace Keys = halyard::StorageKeys;

Q_DECLARE_METATYPE(BlockCategory)

class TestBlocklists : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_counter = 0;

    std::shared_ptr<StorageService> freshStorage()
    {
        return std::make_shared<StorageService>(
            std::make_shared<SettingsPreferenceStore>(m_dir.filePath(QStringLiteral("p%1.conf").arg(++m_counter))));
    }

    QString freshSupportDir() { return m_dir.filePath(QStringLiteral("support%1").arg(++m_counter)); }

    static void touch(const QString &path)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

private slots:
    void categoryIds_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<BlockCategory>("category");
        QTest::newRow("malware") << "malware" << BlockCategory::malware;
        QTest::newRow("phishing") << "phishing" << BlockCategory::phishing;
        QTest::newRow("custom") << "custom" << BlockCategory::custom;
        QTest::newRow("stored id") << "crypto_mining" << BlockCategory::cryptoMining;
        QTest::newRow("value name") << "cryptoMining" << BlockCategory::cryptoMining;
        QTest::newRow("capitalised") << "Malware" << BlockCategory::ads;
        QTest::newRow("empty") << "" << BlockCategory::ads;
        QTest::newRow("unknown") << "gambling" << BlockCategory::ads;
    }

    void categoryIds()
    {
        QFETCH(QString, id);
        QFETCH(BlockCategory, category);
        QCOMPARE(blockCategoryFromId(id), category);
    }

    void everyCategoryRoundTrips()
    {
        for (const auto c : allBlockCategories())
            QCOMPARE(blockCategoryFromId(blockCategoryId(c)), c);
        QCOMPARE(blockCategoryId(BlockCategory::cryptoMining), QStringLiteral("crypto_mining"));
    }

    void storedRules_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("written"); // empty: unreadable
        QTest::newRow("allow") << R"({"pattern":"a.com","action":"allow","source":"user"})"
                               << R"({"pattern":"a.com","action":"allow","source":"user"})";
        QTest::newRow("capital allow blocks") << R"({"pattern":"a.com","action":"ALLOW"})"
                                              << R"({"pattern":"a.com","action":"block","source":"user"})";
        QTest::newRow("other word blocks") << R"({"pattern":"a.com","action":"permit","source":"import"})"
                                           << R"({"pattern":"a.com","action":"block","source":"import"})";
        QTest::newRow("no action, null source") << R"({"source":null,"pattern":"a.com"})"
                                                << R"({"pattern":"a.com","action":"block","source":"user"})";
        QTest::newRow("action of another type") << R"({"pattern":"a.com","action":true,"source":5})"
                                                << R"({"pattern":"a.com","action":"block","source":"user"})";
        QTest::newRow("no pattern") << R"({"action":"allow"})"
                                    << "";
        QTest::newRow("pattern a number") << R"({"pattern":3})"
                                          << "";
    }

    void storedRules()
    {
        QFETCH(QString, stored);
        QFETCH(QString, written);
        const Json json = Json::parse(stored.toStdString());
        if (written.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(JsonShapeError, DomainRule::fromJson(json));
            return;
        }
        QCOMPARE(QString::fromStdString(DomainRule::fromJson(json).toJson().dump()), written);
    }

    void catalogueIsReadTolerantly_data()
    {
        QTest::addColumn<QByteArray>("catalogue");
        QTest::addColumn<QStringList>("summary"); // id|category|name|version|entries
        QTest::newRow("defaults") << QByteArray(R"({"lists":[{"id":"a"}]})") << QStringList{"a|ads|a|1|0"};
        QTest::newRow("full entry")
            << QByteArray(R"({"lists":[{"id":"m","category":"crypto_mining","name":"Miners","source":"S",)"
                          R"("source_url":"https://s","license":"MIT","license_url":"https://l","version":"7",)"
                          R"("entry_count":12.9,"updated_at":"2025-01-01"}]})")
            << QStringList{"m|crypto_mining|Miners|7|12"};
        QTest::newRow("unknown category")
            << QByteArray(R"({"lists":[{"id":"a","category":"gambling"}]})") << QStringList{"a|ads|a|1|0"};
        QTest::newRow("nulls are missing")
            << QByteArray(R"({"lists":[{"id":"a","name":null,"version":null}]})") << QStringList{"a|ads|a|1|0"};
        QTest::newRow("non-objects skipped")
            << QByteArray(R"({"lists":["x",{"id":"a"},3,{"id":"b"}]})") << QStringList{"a|ads|a|1|0", "b|ads|b|1|0"};
        QTest::newRow("no lists") << QByteArray("{}") << QStringList();
        QTest::newRow("not json") << QByteArray("{lists") << QStringList();
        QTest::newRow("a list at the top") << QByteArray("[]") << QStringList();
        QTest::newRow("an entry without id") << QByteArray(R"({"lists":[{"id":"a"},{"name":"b"}]})") << QStringList();
        QTest::newRow("a number for a name")
            << QByteArray(R"({"lists":[{"id":"a"},{"id":"b","name":1}]})") << QStringList();
        QTest::newRow("a text for a count")
            << QByteArray(R"({"lists":[{"id":"a","entry_count":"9"}]})") << QStringList();
        QTest::newRow("a number for a licence link")
            << QByteArray(R"({"lists":[{"id":"a","license_url":1}]})") << QStringList();
        QTest::newRow("a number for a download link")
            << QByteArray(R"({"lists":[{"id":"a","download_url":1}]})") << QStringList();
    }

    void catalogueIsReadTolerantly()
    {
        QFETCH(QByteArray, catalogue);
        QFETCH(QStringList, summary);
        QStringList got;
        for (const auto &l : BlocklistService::parseCatalogue(catalogue))
            got << QStringLiteral("%1|%2|%3|%4|%5")
                       .arg(l.id, blockCategoryId(l.category), l.name, l.version)
                       .arg(l.entryCount);
        QCOMPARE(got, summary);
    }

    void theDownloadLinkIsOptional()
    {
        const auto lists = BlocklistService::parseCatalogue(
            R"({"lists":[{"id":"a","source_url":"page","download_url":"file"},{"id":"b"}]})");
        QCOMPARE(int(lists.size()), 2);
        QCOMPARE(lists[0].downloadUrl, QStringLiteral("file"));
        QCOMPARE(lists[0].sourceUrl, QStringLiteral("page"));
        QVERIFY(lists[1].downloadUrl.isEmpty());
    }

    void anUnreadableCatalogueIsLoadedOnceAsEmpty()
    {
        auto assets = std::make_shared<test::MemoryAssets>();
        assets->put(QStringLiteral("assets/blocklists/index.json"), "not json");
        BlocklistService service(assets);
        QVERIFY(test::await(service.load()).empty());
        QVERIFY(service.isLoaded());
        assets->put(QStringLiteral("assets/blocklists/index.json"), R"({"lists":[{"id":"a"}]})");
        QVERIFY(test::await(service.load()).empty());
    }

    void aMissingCatalogueFailsTheLoad()
    {
        BlocklistService service(std::make_shared<test::MemoryAssets>());
        QVERIFY_THROWS_EXCEPTION(CatalogueError, test::await(service.load()));
        QVERIFY(!service.isLoaded());
    }

    void theShippedCatalogueCoversEveryListedCategory()
    {
        BlocklistService service;
        const auto lists = test::await(service.load());
        QVERIFY(lists.size() >= 4);
        std::set<BlockCategory> categories;
        for (const auto &l : lists) {
            categories.insert(l.category);
            QVERIFY2(UpdateService::isSafeTableId(l.id), qPrintable(l.id));
            QVERIFY2(l.sourceUrl.startsWith(QLatin1String("https://")), qPrintable(l.id));
            QVERIFY2(l.downloadUrl.startsWith(QLatin1String("https://")), qPrintable(l.id));
            QVERIFY2(!l.source.isEmpty() && !l.license.isEmpty() && l.entryCount > 0, qPrintable(l.id));
        }
        for (const auto c :
             {BlockCategory::malware, BlockCategory::phishing, BlockCategory::ads, BlockCategory::cryptoMining})
            QVERIFY2(categories.count(c), qPrintable(blockCategoryId(c)));
    }

    void storedUpdateRecords()
    {
        auto storage = freshStorage();
        UpdateService updates(storage, DistributionEndpoint{}, [] { return QString(); });
        QVERIFY(updates.installedVersions().empty());
        QVERIFY(!updates.lastChecked());
        QVERIFY(!updates.customList());

        test::await(storage->setString(Keys::blocklistVersions, R"({"b":"3","a":7,"c":true,"d":null})"));
        const auto versions = updates.installedVersions();
        QStringList pairs;
        for (const auto &[id, version] : versions)
            pairs << id + QLatin1Char('=') + version;
        QCOMPARE(pairs, (QStringList{"b=3", "a=7", "c=true", "d=null"}));

        for (const auto &text : {QString(), QStringLiteral("never"), QStringLiteral("2025-13-01")}) {
            test::await(storage->setString(Keys::blocklistCheckedAt, text));
            QVERIFY2(!updates.lastChecked(), qPrintable(text));
        }
        test::await(storage->setString(Keys::blocklistCheckedAt, QStringLiteral("2025-03-01T14:05:09")));
        QCOMPARE(updates.lastChecked(), QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9), Qt::LocalTime));

        test::await(storage->setString(Keys::customList, QStringLiteral("[1]")));
        QVERIFY(!updates.customList());
    }

    void withoutACustomListNoTableIsLookedFor()
    {
        auto storage = freshStorage();
        const QString support = freshSupportDir();
        QVERIFY(QDir().mkpath(support + QStringLiteral("/blocklists")));
        touch(support + QStringLiteral("/blocklists/a.bin"));
        touch(support + QStringLiteral("/blocklists/custom.bin"));
        test::await(storage->setString(Keys::blocklistVersions, R"({"a":"1"})"));
        int lookups = 0;
        UpdateService updates(storage, DistributionEndpoint{}, [&] {
            ++lookups;
            return support;
        });
        QVERIFY(test::await(updates.installedTables()).empty());
        QCOMPARE(lookups, 0);
    }

    void withACustomListTheTablesOnDiskAreListed()
    {
        auto storage = freshStorage();
        const QString support = freshSupportDir();
        const QString tables = support + QStringLiteral("/blocklists");
        test::await(storage->setString(Keys::customList, R"({"domains":["x.com"]})"));
        // Ids that would reach outside the table folder, and one whose file is missing.
        test::await(storage->setString(
            Keys::blocklistVersions,
            QStringLiteral(
                R"({"b":"1","../escape":"1","..":"1","sub/a":"1","a":"2","missing":"1","nul\u0000x":"1","":"1"})")));
        UpdateService updates(storage, DistributionEndpoint{}, [&] { return support; });

        // The folder is made when first needed.
        QVERIFY(test::await(updates.installedTables()).empty());
        QVERIFY(QFileInfo(tables).isDir());

        for (const auto &name : {"a.bin", "b.bin", "custom.bin"})
            touch(tables + QLatin1Char('/') + QLatin1String(name));
        touch(support + QStringLiteral("/escape.bin"));
        touch(tables + QStringLiteral("/...bin"));
        QVERIFY(QDir().mkpath(tables + QStringLiteral("/sub")));
        touch(tables + QStringLiteral("/sub/a.bin"));
        touch(tables + QStringLiteral("/.bin"));

        const auto found = test::await(updates.installedTables());
        QStringList got;
        for (const auto &[id, path] : found)
            got << id + QLatin1Char('=') + QDir(tables).relativeFilePath(path);
        QCOMPARE(got, (QStringList{"b=b.bin", "a=a.bin", "custom=custom.bin"}));
        for (const auto &[id, path] : found)
            QVERIFY(QFileInfo(path).isAbsolute());
    }

    void aTableFolderThatCannotBeMadeFailsTheCall()
    {
        auto storage = freshStorage();
        test::await(storage->setString(Keys::customList, R"({})"));
        const QString blocker = m_dir.filePath(QStringLiteral("a-file"));
        touch(blocker);
        UpdateService updates(storage, DistributionEndpoint{}, [&] { return blocker; });
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, test::await(updates.installedTables()));
        // No support folder at all must not mean the file system's root.
        UpdateService nowhere(storage, DistributionEndpoint{}, [] { return QString(); });
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, test::await(nowhere.installedTables()));
    }

    void withUpdatesOfferedTablesAreListedWithoutACustomList()
    {
        auto storage = freshStorage();
        const QString support = freshSupportDir();
        QVERIFY(QDir().mkpath(support + QStringLiteral("/blocklists")));
        touch(support + QStringLiteral("/blocklists/a.bin"));
        test::await(storage->setString(Keys::blocklistVersions, R"({"a":"1"})"));
        DistributionEndpoint endpoint;
        endpoint.updatesEnabled = true;
        UpdateService updates(storage, endpoint, [&] { return support; });
        QCOMPARE(int(test::await(updates.installedTables()).size()), 1);
    }
};

QTEST_GUILESS_MAIN(TestBlocklists)
#include "test_blocklists.moc"
