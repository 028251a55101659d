/*
 * Checks typed reads and awaited writes of a storage service over a store that keeps its values in
 * a settings file. Writes are coroutines that the tests wait for, while reads answer at once. A
 * restart is imitated by letting the first service go out of scope and opening a second store on
 * the same path. Other tests plant damaged text, an impossible path or leftover lock files first
 * and then check what the service still delivers.
 */
#include "services/storage_service.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <QtTest>

#include "support/await.h"

using namespace halyard;
namespace Keys = halyard::StorageKeys;

class TestStorageService : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Counts up with every path handed out, so that tests and table rows, which share one
    // temporary directory, do not see each other's values.
    int m_counter = 0;

    // Only makes up a name and creates no file. Tests that open the same file twice, or put
    // something beside it, call this directly instead of freshStore.
    QString freshPath() { return m_dir.filePath(QStringLiteral("prefs-%1.conf").arg(++m_counter)); }
    std::shared_ptr<SettingsPreferenceStore> freshStore()
    {
        return std::make_shared<SettingsPreferenceStore>(freshPath());
    }

private slots:
    // With nothing stored, a read returns the default passed by the caller; without one it gives
    // false, an empty text, no map or an empty list.
    void freshStoreDefaults()
    {
        StorageService storage(freshStore());
        QCOMPARE(storage.getBool(Keys::autoProfile, true), true);
        QCOMPARE(storage.getBool(Keys::autoStart), false);
        QCOMPARE(storage.getString(Keys::failureMode), QString());
        QCOMPARE(storage.getString(Keys::themeMode, QStringLiteral("system")), QStringLiteral("system"));
        QVERIFY(!storage.getJson(Keys::dnsSettings));
        QVERIFY(storage.getJsonList(Keys::profileHistory).empty());
        QVERIFY(storage.getStringList(Keys::blocklistCategories).isEmpty());
    }

    // Each row gives one stored text and what both readers should make of it: whether getJson
    // finds a map, and how many maps getJsonList finds.
    void damagedJsonReadsAsAbsentAndStaysInTheStore_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("mapPresent");
        QTest::addColumn<int>("listCount");
        QTest::newRow("empty text") << QString() << false << 0;
        QTest::newRow("not json") << QStringLiteral("{not json") << false << 0;
        QTest::newRow("a list where a map belongs") << QStringLiteral("[1,2]") << false << 0;
        QTest::newRow("a number") << QStringLiteral("7") << false << 0;
        QTest::newRow("a map") << QStringLiteral("{\"mode\":\"doh\"}") << true << 0;
        // Elements that are not maps are passed over one by one, so a list with some foreign
        // elements still yields its records.
        QTest::newRow("number, map and text") << QStringLiteral("[3,{\"id\":\"a\"},\"x\"]") << false << 1;
        QTest::newRow("two maps in order") << QStringLiteral("[{\"n\":1},null,{\"n\":2}]") << false << 2;
        // Nesting: what a hostile or broken writer can leave. Deeper than
        // any record reads as damage instead of overflowing the stack at
        // every launch; brackets inside a text do not count.
        const auto nested = [](int levels) {
            // The list and the map inside it are two levels themselves. nested(62) therefore has
            // 64 levels and is accepted, while nested(63) has 65 and is refused.
            return QStringLiteral("[{\"n\":1,\"deep\":%1%2}]")
                .arg(QString(levels, QLatin1Char('[')), QString(levels, QLatin1Char(']')));
        };
        QTest::newRow("50 000 levels in a list") << nested(50000) << false << 0;
        QTest::newRow("65 levels") << nested(63) << false << 0;
        QTest::newRow("64 levels") << nested(62) << false << 1;
        // Each opening brace is replaced by a brace with a key, because a map needs one. The text
        // is valid JSON, and its depth alone makes it unreadable.
        QTest::newRow("50 000 levels in a map")
            << QStringLiteral("{\"a\":%1%2}")
                   .arg(QString(50000, QLatin1Char('{')).replace(QLatin1String("{"), QLatin1String("{\"a\":")),
                        QStringLiteral("1") + QString(50000, QLatin1Char('}')))
            << false << 0;
        // After the 50000 brackets comes an escaped quote and one more bracket. A depth count that
        // took the escaped quote for the end of the text would go wrong here.
        QTest::newRow("brackets inside a text")
            << QStringLiteral("[{\"n\":1,\"t\":\"%1\\\"[\"}]").arg(QString(50000, QLatin1Char('['))) << false << 1;
    }

    void damagedJsonReadsAsAbsentAndStaysInTheStore()
    {
        QFETCH(QString, stored);
        QFETCH(bool, mapPresent);
        QFETCH(int, listCount);
        auto store = freshStore();
        StorageService storage(store);
        // The same text goes under two keys, so one row tests the map reader and the list reader
        // together.
        test::await(storage.setString(Keys::dnsSettings, stored));
        test::await(storage.setString(Keys::profileHistory, stored));

        QCOMPARE(storage.getJson(Keys::dnsSettings).has_value(), mapPresent);
        const auto list = storage.getJsonList(Keys::profileHistory);
        QCOMPARE(int(list.size()), listCount);
        for (std::size_t i = 0; i < list.size(); ++i)
            QVERIFY(list[i].is_object());
        // Only the row with two maps gets here. Its null in the middle is skipped, and the maps
        // keep their order.
        if (listCount == 2) {
            QCOMPARE(list[0]["n"].get<int>(), 1);
            QCOMPARE(list[1]["n"].get<int>(), 2);
        }
        // Reading never rewrites: the damaged text is still there for its owner.
        QCOMPARE(storage.getString(Keys::dnsSettings), stored);
    }

    // The keys are written in an order that is not alphabetical: sorting would put "cache" first.
    // Comparing the dumped text catches this, which comparing the values would not.
    void jsonKeepsKeyOrderAndSurvivesARestart()
    {
        const QString path = freshPath();
        {
            StorageService storage(std::make_shared<SettingsPreferenceStore>(path));
            Json value = Json::object();
            value["mode"] = "doh";
            value["provider"] = "quad9";
            value["cache"] = true;
            test::await(storage.setJson(Keys::dnsSettings, value));
            test::await(storage.setBool(Keys::persistActivity, true));
            test::await(storage.setString(Keys::themeMode, QStringLiteral("dark")));
        }
        StorageService reopened(std::make_shared<SettingsPreferenceStore>(path));
        const auto json = reopened.getJson(Keys::dnsSettings);
        QVERIFY(json);
        QCOMPARE(QString::fromStdString(json->dump()),
                 QStringLiteral(R"({"mode":"doh","provider":"quad9","cache":true})"));
        QCOMPARE(reopened.getBool(Keys::persistActivity), true);
        QCOMPARE(reopened.getString(Keys::themeMode), QStringLiteral("dark"));
    }

    // A list of none or one must come back as a list of the same length, and the comma inside
    // "a,b" must not divide that element in two.
    void stringListsIncludingEmptyAndSingleSurviveARestart_data()
    {
        QTest::addColumn<QStringList>("list");
        QTest::newRow("empty") << QStringList();
        QTest::newRow("one") << QStringList{QStringLiteral("ads")};
        QTest::newRow("with commas") << QStringList{QStringLiteral("a,b"), QStringLiteral("c")};
    }

    void stringListsIncludingEmptyAndSingleSurviveARestart()
    {
        QFETCH(QStringList, list);
        const QString path = freshPath();
        {
            auto store = std::make_shared<SettingsPreferenceStore>(path);
            test::await(store->setStringList(Keys::blocklistCategories, list));
        }
        StorageService reopened(std::make_shared<SettingsPreferenceStore>(path));
        QCOMPARE(reopened.getStringList(Keys::blocklistCategories), list);
    }

    // Each write is awaited before the next starts. After the removal the caller's default comes
    // back, so neither the second value nor the first one reappears.
    void removeDeletesAndWritesLandInOrder()
    {
        StorageService storage(freshStore());
        test::await(storage.setString(Keys::acceptedTermsVersion, QStringLiteral("1")));
        test::await(storage.setString(Keys::acceptedTermsVersion, QStringLiteral("2")));
        QCOMPARE(storage.getString(Keys::acceptedTermsVersion), QStringLiteral("2"));
        test::await(storage.remove(Keys::acceptedTermsVersion));
        QCOMPARE(storage.getString(Keys::acceptedTermsVersion, QStringLiteral("none")), QStringLiteral("none"));
    }

    void aFailedWriteKeepsTheValueInMemoryAndFailsItsCompletion()
    {
        // A parent that is a regular file cannot hold the settings file, even for root.
        const QString blocker = m_dir.filePath(QStringLiteral("not-a-directory"));
        // Opening the file for writing creates it. The store's path then runs through this file as
        // if it were a directory.
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        StorageService storage(std::make_shared<SettingsPreferenceStore>(blocker + QStringLiteral("/prefs.conf")));

        bool failed = false;
        // The failure arrives as an exception when the write is awaited, so the await has to be
        // inside the try block.
        try {
            test::await(storage.setBool(Keys::detailedLog, true));
        } catch (const StorageWriteError &) {
            failed = true;
        }
        QVERIFY(failed);
        // The default for an absent key is false, so true can only be the value kept in memory
        // after the failed write.
        QCOMPARE(storage.getBool(Keys::detailedLog), true);
    }

    void aLockLeftEmptyByAKilledWriterDoesNotFreezeTheNextWrite_data()
    {
        // What a writer killed between creating a lock file and writing its
        // owner into it leaves behind: the lock itself, or the second lock
        // Qt takes while it clears the lock of a dead owner. Qt alone would
        // wait 30 s before taking either.
        QTest::addColumn<QByteArray>("lock");
        QTest::addColumn<bool>("removalLock");
        QTest::newRow("empty lock") << QByteArray() << false;
        QTest::newRow("dead owner, empty removal lock") << QByteArray("2147483646\nwriter\n\n") << true;
    }

    void aLockLeftEmptyByAKilledWriterDoesNotFreezeTheNextWrite()
    {
        QFETCH(QByteArray, lock);
        QFETCH(bool, removalLock);
        const QString path = freshPath();
        // The planted files must have exactly the names used for locking, the settings path with
        // .lock and .lock.rmlock added, and must exist before the write begins.
        QFile lockFile(path + QStringLiteral(".lock"));
        QVERIFY(lockFile.open(QIODevice::WriteOnly));
        lockFile.write(lock);
        lockFile.close();
        if (removalLock) {
            // Nothing is written to it. The file is closed when the object goes out of scope and
            // stays behind empty.
            QFile second(path + QStringLiteral(".lock.rmlock"));
            QVERIFY(second.open(QIODevice::WriteOnly));
        }
        StorageService storage(std::make_shared<SettingsPreferenceStore>(path));

        QElapsedTimer clock;
        clock.start();
        test::await(storage.setString(Keys::themeMode, QStringLiteral("light")));
        // Ten seconds leaves room for a slow machine but is well below the 30 s wait, so a write
        // that sat through that wait fails here.
        QVERIFY2(clock.elapsed() < 10000, qPrintable(QString::number(clock.elapsed())));
        // Read through a new store on the same path, because the service's own answer could come
        // from memory and would not prove that the file was written.
        QCOMPARE(SettingsPreferenceStore(path).getString(Keys::themeMode), QStringLiteral("light"));
    }

    void openFailsWithoutAStore()
    {
        // The missing store is reported by an exception when the result is awaited, not by an
        // empty result. The next line shows that a real store opens.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, test::await(StorageService::open(nullptr)));
        QVERIFY(test::await(StorageService::open(freshStore())));
    }
};

QTEST_GUILESS_MAIN(TestStorageService)
#include "test_storage_service.moc"
