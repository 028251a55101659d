/*
 * Checks a ProtectionProvider, which holds blocklist categories, the user's domain rules and the
 * installed tables. The tests prepare a settings file, and where needed a support folder, then
 * open a holder on them and compare its contents and its changed signals. Opening another holder
 * on the same path plays the part of a restart and shows what was really written. Tables need an
 * explicit load or refresh, while categories and rules are there from construction.
 */
#include "providers/protection_provider.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "support/await.h"

using namespace halyard;
namespace Keys = halyard::StorageKeys;

namespace {

// The source is set to user, and one test checks that it survives a restart.
DomainRule rule(const QString &pattern, RuleAction action = RuleAction::block)
{
    return DomainRule{pattern, action, QStringLiteral("user")};
}

// Turns each rule into text such as ads.example:block, so a list can be compared in one step with
// its order included. The source is left out and has to be checked separately.
QStringList patterns(const std::vector<DomainRule> &rules)
{
    QStringList list;
    for (const auto &r : rules)
        list << r.pattern + QLatin1Char(':') + ruleActionName(r.action);
    return list;
}

} // namespace

class TestProtectionProvider : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_counter = 0;

    QString freshPath() { return m_dir.filePath(QStringLiteral("p%1.conf").arg(++m_counter)); }

    // Builds new storage and services at every call, so nothing is carried over between two
    // holders except the files. The support path is captured by value, because the update service
    // may ask for it after this function has returned.
    std::unique_ptr<ProtectionProvider> holderAt(const QString &path, const QString &support = {},
                                                 bool updatesOffered = false)
    {
        auto storage = std::make_shared<StorageService>(std::make_shared<SettingsPreferenceStore>(path));
        DistributionEndpoint endpoint;
        endpoint.updatesEnabled = updatesOffered;
        auto updates = std::make_shared<UpdateService>(storage, endpoint, [support] { return support; });
        return std::make_unique<ProtectionProvider>(storage, std::make_shared<BlocklistService>(), updates);
    }

private slots:
    void storedCategoriesAndRules_data()
    {
        QTest::addColumn<QVariant>("categories");
        QTest::addColumn<QString>("rules");
        QTest::addColumn<QStringList>("expectedCategories");
        QTest::addColumn<QStringList>("expectedRules");
        // An invalid QVariant and a null QString mean that the key is not written at all.
        QTest::newRow("nothing stored") << QVariant() << QString() << QStringList() << QStringList();
        // The unknown id is not dropped but turns into ads.
        QTest::newRow("mining and an unknown id") << QVariant(QStringList{"crypto_mining", "gambling"}) << QString()
                                                  << QStringList{"crypto_mining", "ads"} << QStringList();
        // The third entry also ends up as ads and merges with the first, which keeps its place.
        QTest::newRow("duplicates collapse") << QVariant(QStringList{"ads", "malware", "Ads"}) << QString()
                                             << QStringList{"ads", "malware"} << QStringList();
        // A single text is accepted where a list is expected and read as one category.
        QTest::newRow("categories a plain text")
            << QVariant("malware") << QString() << QStringList{"malware"} << QStringList();
        QTest::newRow("rules not json") << QVariant() << "[{" << QStringList() << QStringList();
        // A lone rule object is not wrapped into a list; it counts as no rules.
        QTest::newRow("rules an object") << QVariant() << R"({"pattern":"a.com"})" << QStringList() << QStringList();
        // The 7 is no object and the third entry has no pattern, so both are dropped. The last one
        // names no action and becomes block. Unlike categories, the two a.com rules are not
        // merged.
        QTest::newRow("damaged rules skipped, duplicates kept")
            << QVariant() << R"([{"pattern":"a.com","action":"allow"},7,{"action":"allow"},{"pattern":"a.com"}])"
            << QStringList() << QStringList{"a.com:allow", "a.com:block"};
    }

    void storedCategoriesAndRules()
    {
        QFETCH(QVariant, categories);
        QFETCH(QString, rules);
        QFETCH(QStringList, expectedCategories);
        QFETCH(QStringList, expectedRules);
        const QString path = freshPath();
        {
            // Written straight to the file to get past the holder's own checks. The inner scope
            // matters: QSettings writes its values out when destroyed, which must happen before
            // the holder opens the same path.
            QSettings raw(path, QSettings::IniFormat);
            if (categories.isValid())
                raw.setValue(QString::fromLatin1(Keys::blocklistCategories), categories);
            if (!rules.isNull())
                raw.setValue(QString::fromLatin1(Keys::domainRules), rules);
        }
        auto holder = holderAt(path);
        QCOMPARE(holder->categoryIds(), expectedCategories);
        QCOMPARE(patterns(holder->domainRules()), expectedRules);
        // Construction does not look for tables; that takes loadInstalledTables.
        QVERIFY(holder->tables().empty());
    }

    void addingAndRemovingRules()
    {
        const QString path = freshPath();
        auto holder = holderAt(path);
        QSignalSpy changed(holder.get(), &ProtectionProvider::changed);

        test::await(holder->addDomainRule(rule(QStringLiteral("ads.example"))));
        test::await(holder->addDomainRule(rule(QStringLiteral("ok.example"), RuleAction::allow)));
        // Taken before the later changes, to be compared again near the end.
        const auto taken = holder->domainRules();
        QCOMPARE(changed.count(), 2);

        // The same pattern with the other action changes nothing and tells nobody.
        test::await(holder->addDomainRule(rule(QStringLiteral("ads.example"), RuleAction::allow)));
        QCOMPARE(changed.count(), 2);
        // The first rule for a pattern wins: ads.example is still block, and the order is
        // unchanged.
        QCOMPARE(patterns(holder->domainRules()), (QStringList{"ads.example:block", "ok.example:allow"}));

        // Removing what is not there still notifies and stores the list.
        QFile::remove(path);
        // The settings file was deleted just before, so finding it again below proves that this
        // call wrote, even though the list did not change.
        test::await(holder->removeDomainRule(QStringLiteral("nothing.example")));
        QCOMPARE(changed.count(), 3);
        QVERIFY(QFile::exists(path));

        test::await(holder->removeDomainRule(QStringLiteral("ads.example")));
        QCOMPARE(patterns(holder->domainRules()), QStringList{"ok.example:allow"});
        // A copy taken earlier is the caller's own.
        QCOMPARE(patterns(taken), (QStringList{"ads.example:block", "ok.example:allow"}));

        // Reads the rules back from disk, so the removal was stored and not just applied in
        // memory.
        auto restarted = holderAt(path);
        QCOMPARE(patterns(restarted->domainRules()), QStringList{"ok.example:allow"});
        QCOMPARE(restarted->domainRuleList().first().source, QStringLiteral("user"));
    }

    // The screen's requests: an action it does not know adds nothing.
    void requestsFromTheScreen()
    {
        const QString path = freshPath();
        auto holder = holderAt(path);
        // Action names are matched with their case, so Allow is unknown where allow is accepted.
        holder->requestAddDomainRule(QStringLiteral("a.example"), QStringLiteral("Allow"));
        QVERIFY(holder->domainRules().empty());
        holder->requestAddDomainRule(QStringLiteral("a.example"), QStringLiteral("allow"));
        holder->requestAddDomainRule(QStringLiteral("b.example"), QStringLiteral("block"));
        // The requests return nothing to await, yet their effect in memory is there at once.
        QCOMPARE(patterns(holder->domainRules()), (QStringList{"a.example:allow", "b.example:block"}));
        holder->requestRemoveDomainRule(QStringLiteral("a.example"));
        // The macro evaluates its expression anew at each try, so a new holder is opened until the
        // file shows the removal.
        QTRY_COMPARE(patterns(holderAt(path)->domainRules()), QStringList{"b.example:block"});
    }

    void aFailedWriteKeepsTheRuleAndFailsTheCall()
    {
        // With a plain file in the place of the parent folder, the settings file cannot be created
        // and the write fails.
        QFile blocker(m_dir.filePath(QStringLiteral("a-file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        auto holder = holderAt(blocker.fileName() + QStringLiteral("/p.conf"));
        QSignalSpy changed(holder.get(), &ProtectionProvider::changed);
        // The rule is added and announced although the write fails: the caller gets the error, and
        // the holder keeps the rule for this session.
        QVERIFY_THROWS_EXCEPTION(StorageWriteError,
                                 test::await(holder->addDomainRule(rule(QStringLiteral("a.example")))));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(patterns(holder->domainRules()), QStringList{"a.example:block"});
    }

    void installedTablesNotifyOnlyWhenThereAreAny()
    {
        const QString support = m_dir.filePath(QStringLiteral("support"));
        const QString path = freshPath();
        // The support folder does not exist yet, so this load finds nothing and must stay silent.
        auto empty = holderAt(path, support);
        QSignalSpy quiet(empty.get(), &ProtectionProvider::changed);
        test::await(empty->loadInstalledTables());
        QCOMPARE(quiet.count(), 0);
        QVERIFY(empty->tables().empty());

        {
            QSettings raw(path, QSettings::IniFormat);
            raw.setValue(QString::fromLatin1(Keys::customList), QStringLiteral("{}"));
        }
        QVERIFY(QDir().mkpath(support + QStringLiteral("/blocklists")));
        // The file is left empty; its presence is enough for the table to be listed.
        QFile custom(support + QStringLiteral("/blocklists/custom.bin"));
        QVERIFY(custom.open(QIODevice::WriteOnly));
        custom.close();
        auto holder = holderAt(path, support);
        QSignalSpy changed(holder.get(), &ProtectionProvider::changed);
        test::await(holder->loadInstalledTables());
        QCOMPARE(changed.count(), 1);
        QString customPath;
        // Searches by id, so the test does not depend on the order or number of tables.
        for (const BlocklistTable &table : holder->tableList())
            if (table.id == QLatin1String("custom"))
                customPath = table.path;
        QCOMPARE(customPath, QFileInfo(custom).absoluteFilePath());
    }

    void anUpdateListsTheNewTablesAndTellsEveryone()
    {
        const QString support = m_dir.filePath(QStringLiteral("updated"));
        const QString path = freshPath();
        {
            QSettings raw(path, QSettings::IniFormat);
            // A version is recorded while no table file exists yet. The load below must therefore
            // list nothing, as a version alone does not make a table.
            raw.setValue(QString::fromLatin1(Keys::blocklistVersions), QStringLiteral(R"({"ads_list":"2026-01-02"})"));
        }
        auto holder = holderAt(path, support, true);
        test::await(holder->loadInstalledTables());
        QVERIFY(holder->tables().empty());

        // What an update pass leaves behind beside its version: the table.
        QFile table(support + QStringLiteral("/blocklists/ads_list.bin"));
        // This test never creates the blocklists folder itself, so the open succeeds only if the
        // holder's side has made it by now.
        QVERIFY(table.open(QIODevice::WriteOnly));
        table.write("ads.example\n");
        // Closed before the refresh, so that the content is on disk when the tables are looked up.
        table.close();
        QSignalSpy changed(holder.get(), &ProtectionProvider::changed);
        // The refresh looks at the folder again: the same holder goes from no tables to one, with
        // a single signal.
        test::await(holder->refreshAfterUpdate(true));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(holder->tables().size(), std::size_t(1));
        QCOMPARE(holder->tables().at(QStringLiteral("ads_list")), QFileInfo(table).absoluteFilePath());
        // The version comes from the stored record and not from the table, whose content holds no
        // date.
        QCOMPARE(holder->installedVersionMap().value(QStringLiteral("ads_list")).toString(),
                 QStringLiteral("2026-01-02"));

        // Only the check time moved: the same tables, but the screens are told.
        test::await(holder->refreshAfterUpdate(false));
        // Here the signal comes even though the tables are the same, so a screen showing the check
        // time can redraw.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(holder->tables().size(), std::size_t(1));
    }
};

QTEST_GUILESS_MAIN(TestProtectionProvider)
#include "test_protection_provider.moc"
