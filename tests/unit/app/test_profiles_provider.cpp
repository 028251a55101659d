/*
 * Checks the two holders that screens read, ProfilesProvider and ActivityProvider, against
 * services working on real settings files. The profile tests change the ProfileService behind the
 * holder's back and then look at when the holder notices: history waits for a refresh, while
 * remembered profiles are looked up afresh. The activity test counts signals, first with a working
 * store and then with one that cannot be written.
 */
#include "providers/activity_provider.h"
#include "providers/profiles_provider.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "support/await.h"
#include "support/memory_assets.h"

using namespace halyard;
namespace Keys = halyard::StorageKeys;

class TestProfilesProvider : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_counter = 0;

    // A given path is used as it is, which lets a test point the storage at a place that cannot be
    // written; otherwise a new numbered file is taken.
    std::shared_ptr<StorageService> freshStorage(const QString &file = {})
    {
        return std::make_shared<StorageService>(std::make_shared<SettingsPreferenceStore>(
            file.isEmpty() ? m_dir.filePath(QStringLiteral("p%1.conf").arg(++m_counter)) : file));
    }

    // Serves a catalogue with the single profile a from memory. The load is awaited here, so
    // callers get a service that already knows it.
    std::shared_ptr<ProfileService> loadedService(std::shared_ptr<StorageService> storage)
    {
        auto assets = std::make_shared<test::MemoryAssets>();
        assets->put(QStringLiteral("assets/profiles/index.json"), R"({"profiles":["a.json"]})")
            .put(QStringLiteral("assets/profiles/a.json"), R"({"id":"a","name":"A"})");
        auto service = std::make_shared<ProfileService>(std::move(storage), assets);
        test::await(service->load());
        return service;
    }

private slots:
    void startsWithTheDefaultAndTheStoredHistory()
    {
        auto storage = freshStorage();
        auto service = loadedService(storage);
        // Recorded before the holder exists, so it must be picked up by the constructor.
        test::await(service->recordAttempt(
            ProfileAttempt{QStringLiteral("a"), QStringLiteral("A"), true, 90, LocalTime::now()}));
        ProfilesProvider holder(service);
        QCOMPARE(holder.active().id, QStringLiteral("default_safe"));
        QVERIFY(!holder.pinned());
        QCOMPARE(int(holder.history().size()), 1);
        QCOMPARE(holder.allList().size(), 1);
        QCOMPARE(holder.active().resolver(), QStringLiteral("quad9"));

        test::await(
            service->recordAttempt(ProfileAttempt{QStringLiteral("b"), QString(), false, 10, LocalTime::now()}));
        // The holder keeps its own copy of the history: the service now has two attempts, the
        // holder still one.
        QCOMPARE(int(holder.history().size()), 1); // until asked to look again
        QSignalSpy changed(&holder, &ProfilesProvider::changed);
        holder.refreshHistory();
        QCOMPARE(changed.count(), 1);
        // The newest attempt comes first.
        QCOMPARE(holder.history().front().profileId, QStringLiteral("b"));
    }

    void rememberedProfilesAndForgetting()
    {
        auto service = loadedService(freshStorage());
        ProfilesProvider holder(service);
        NetworkInfo home;
        home.transport = TransportType::wifi;
        home.country = QStringLiteral("TR");
        // Differs from home in the country alone, which is enough for the two networks to remember
        // separate profiles.
        NetworkInfo cafe = home.copyWith(QStringLiteral("DE"));

        QVERIFY(!holder.rememberedFor(home));
        test::await(service->cacheProfile(home, QStringLiteral("a")));
        // No profile in the catalogue has this id, so the lookup for cafe below falls back to
        // default_safe.
        test::await(service->cacheProfile(cafe, QStringLiteral("retired")));
        QCOMPARE(holder.rememberedFor(home)->id, QStringLiteral("a"));
        QCOMPARE(holder.rememberedFor(cafe)->id, QStringLiteral("default_safe"));
        // What the screen reads is for the network the engine holder names.
        QVERIFY(!holder.hasRemembered());
        holder.setNetwork(home);
        QVERIFY(holder.hasRemembered());
        QCOMPARE(holder.remembered().id, QStringLiteral("a"));
        QCOMPARE(holder.recommended().id, QStringLiteral("a"));

        QSignalSpy changed(&holder, &ProfilesProvider::changed);
        QList<bool> rememberedWhenNotified;
        // Notes what a screen would read at each signal. The last entry must be false, which shows
        // that the final signal comes after the store has forgotten, not before.
        connect(&holder, &ProfilesProvider::changed, this, [&] { rememberedWhenNotified << holder.hasRemembered(); });
        holder.setActive(service->byId(QStringLiteral("a")), true);
        QVERIFY(holder.pinned());
        // With setActive that makes three signals: the pin set, the pin dropped, the store done.
        test::await(holder.forget());
        // The pin goes at once; the last notification comes when the store agrees.
        QCOMPARE(changed.count(), 3);
        QCOMPARE(rememberedWhenNotified.last(), false);
        QVERIFY(!holder.hasRemembered());
        QVERIFY(!holder.pinned());
        // Forgetting drops the pin and the remembered entry but does not switch the active
        // profile.
        QCOMPARE(holder.active().id, QStringLiteral("a"));
        QVERIFY(!holder.rememberedFor(home));
        QCOMPARE(holder.candidatesFor(home).front().id, QStringLiteral("a"));

        holder.setActive(service->byId(QStringLiteral("a")), true);
        // Leaving out the second argument means not pinned, so this call also releases the pin set
        // just above.
        holder.setActive(CompatibilityProfile::builtInDefault());
        QVERIFY(!holder.pinned());
    }

    void activityHolderNotifiesAlsoWhenTheStoreFails()
    {
        auto log = std::make_shared<ActivityLogService>(freshStorage());
        ActivityProvider holder(log);
        QSignalSpy changed(&holder, &ActivityProvider::changed);
        holder.log(ActivityKind::profile, QStringLiteral("logProfileApplied"), QStringLiteral("A"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(holder.count(), 1);
        // Compares the ending alone, so whatever precedes the kind in the line is left open.
        QVERIFY(holder.exportText().endsWith(QStringLiteral("[profile] logProfileApplied \u2014 A\n")));
        test::await(holder.setPersist(true));
        QVERIFY(holder.persist());
        test::await(holder.clear());
        // One signal each for the entry, the persist switch and the clearing.
        QCOMPARE(changed.count(), 3);
        QCOMPARE(holder.count(), 0);

        QFile blocker(m_dir.filePath(QStringLiteral("a-file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The storage path runs through a plain file, so its settings file cannot be created.
        ActivityProvider failing(std::make_shared<ActivityLogService>(freshStorage(blocker.fileName() + "/p.conf")));
        QSignalSpy told(&failing, &ActivityProvider::changed);
        failing.log(ActivityKind::engine, QStringLiteral("x"));
        QVERIFY_THROWS_EXCEPTION(StorageWriteError, test::await(failing.clear()));
        // The log was emptied in memory, so the screens must hear of it.
        QCOMPARE(told.count(), 2);
        QCOMPARE(failing.count(), 0);
        // The switch stays on in memory although saving it failed, and the screens are told once
        // more.
        QVERIFY_THROWS_EXCEPTION(StorageWriteError, test::await(failing.setPersist(true)));
        QCOMPARE(told.count(), 3);
        QVERIFY(failing.persist());
    }
};

QTEST_GUILESS_MAIN(TestProfilesProvider)
#include "test_profiles_provider.moc"
