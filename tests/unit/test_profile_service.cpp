/*
 * Drives ProfileService through loading a catalogue, ranking profiles for a network, remembering a
 * choice per network and keeping a history of attempts, and pins the JSON forms these use. The
 * service tests start from a new settings file, and all but the last replace the shipped assets
 * with ones held in memory. Asynchronous calls are waited for with test::await. Ranking and lookup
 * by id draw on what load() brought in, while the cache and the history work from storage alone
 * and need no load.
 */
#include "services/profile_service.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include "support/await.h"
#include "support/memory_assets.h"

using namespace halyard;
namespace Keys = halyard::StorageKeys;

namespace {

// A country of nullopt means it is not known, which ranking and cache keys treat differently from
// a known one.
NetworkInfo network(TransportType transport, std::optional<QString> country)
{
    NetworkInfo info;
    info.transport = transport;
    info.country = std::move(country);
    return info;
}

// Writes just the members the tests vary. An empty country leaves the key out, which makes the
// profile a global one.
QByteArray profileJson(const QString &id, int priority, const QString &country = {})
{
    Json json = Json::object();
    json["id"] = id.toStdString();
    if (!country.isEmpty())
        json["country"] = country.toStdString();
    json["priority"] = priority;
    return QByteArray::fromStdString(json.dump());
}

QStringList ids(const std::vector<CompatibilityProfile> &profiles)
{
    QStringList list;
    for (const auto &p : profiles)
        list << p.id;
    return list;
}

// The name is the id in upper case, so a test can tell the two apart after storing them. Success
// follows from the score: 80 passes, 79 does not.
ProfileAttempt attempt(const QString &id, int score)
{
    return ProfileAttempt{id, id.toUpper(), score >= 80, score, LocalTime::now()};
}

} // namespace

class TestProfileService : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Numbers the settings files p1.conf, p2.conf and so on. Without it, tests would find each
    // other's cache and history in the shared directory.
    int m_counter = 0;

    // Without a path each call opens a new, empty file; with one it opens that file, including
    // whatever it already holds.
    std::shared_ptr<StorageService> freshStorage(const QString &path = {})
    {
        return std::make_shared<StorageService>(std::make_shared<SettingsPreferenceStore>(
            path.isEmpty() ? m_dir.filePath(QStringLiteral("p%1.conf").arg(++m_counter)) : path));
    }

    // A catalogue whose index names `files` in order.
    std::shared_ptr<test::MemoryAssets> catalogue(const QList<QPair<QString, QByteArray>> &files)
    {
        auto assets = std::make_shared<test::MemoryAssets>();
        // The array keeps the order of the files, and that order decides between profiles that
        // rank equally.
        Json names = Json::array();
        for (const auto &[name, content] : files) {
            names.push_back(name.toStdString());
            assets->put(QStringLiteral("assets/profiles/") + name, content);
        }
        Json index = Json::object();
        index["profiles"] = names;
        assets->put(QStringLiteral("assets/profiles/index.json"), QByteArray::fromStdString(index.dump()));
        return assets;
    }

private slots:
    void profileJsonFormsAndDefaults()
    {
        // Only the id is required; the name falls back to it and the other members to fixed
        // defaults.
        const auto minimal = CompatibilityProfile::fromJson(Json::parse(R"({"id":"x"})"));
        QCOMPARE(minimal.name, QStringLiteral("x"));
        QCOMPARE(minimal.descriptionKey, QStringLiteral("profileGenericDescription"));
        QCOMPARE(minimal.dns.mode, DnsProfileMode::doh);
        QCOMPARE(minimal.dns.resolver, QStringLiteral("quad9"));
        QVERIFY(minimal.tests.isEmpty());
        QCOMPARE(minimal.priority, 0);
        QVERIFY(!minimal.country);

        const auto full = CompatibilityProfile::fromJson(Json::parse(
            R"({"signature":"sig","priority":40.9,"tests":["dot"],"dns":{"resolver":"google","mode":"dot"},
                "description_key":"k","country":"TR","name":"N","id":"full"})"));
        // A fractional priority is cut, not rounded: 40.9 becomes 40.
        QCOMPARE(full.priority, 40);
        QCOMPARE(full.signature, std::optional<QString>(QStringLiteral("sig")));
        // Key order is fixed and the signature is not written back.
        QCOMPARE(QString::fromStdString(full.toJson().dump()),
                 QStringLiteral(R"({"id":"full","name":"N","country":"TR","description_key":"k",)"
                                R"("dns":{"mode":"dot","resolver":"google"},"tests":["dot"],"priority":40})"));
        // An unset country is left out of the JSON, not written as null.
        QVERIFY(!minimal.toJson().contains("country"));

        // Mode names are matched by exact case, so DoT is unknown and quietly becomes doh instead
        // of failing.
        const auto unknownMode = ProfileDnsConfig::fromJson(Json::parse(R"({"mode":"DoT"})"));
        QCOMPARE(unknownMode.mode, DnsProfileMode::doh);
    }

    void builtInDefaultProfile()
    {
        const auto &d = CompatibilityProfile::builtInDefault();
        // Comparing the dumped text pins every member and the key order in one step.
        QCOMPARE(QString::fromStdString(d.toJson().dump()),
                 QStringLiteral(
                     R"({"id":"default_safe","name":"Default Safe","description_key":"profileDefaultDescription",)"
                     R"("dns":{"mode":"doh","resolver":"quad9"},"tests":["dns_resolution","https_reachability"],)"
                     R"("priority":0})"));
    }

    void rankingPrefersTheNetworksCountryThenGlobalProfiles()
    {
        // The TR profile has the lowest priority on purpose: only the bonus for a matching
        // country, 0 + 50, can put it first.
        auto service = ProfileService(freshStorage(), catalogue({{"de.json", profileJson("de", 40, "DE")},
                                                                 {"global.json", profileJson("global", 40)},
                                                                 {"tr.json", profileJson("tr", 0, "TR")},
                                                                 {"global2.json", profileJson("global2", 40)}}));
        // Ranking needs this load; an unloaded service offers only the built-in default.
        test::await(service.load());
        // TR 50 > global 41 (twice, catalogue order kept) > DE 40.
        QCOMPARE(ids(service.candidatesFor(network(TransportType::wifi, QStringLiteral("TR")))),
                 (QStringList{"tr", "global", "global2", "de"}));
        // No country known: country profiles get their bare priority.
        QCOMPARE(ids(service.candidatesFor(network(TransportType::ethernet, std::nullopt))),
                 (QStringList{"global", "global2", "de", "tr"}));
        // Country codes match exactly.
        QCOMPARE(ids(service.candidatesFor(network(TransportType::wifi, QStringLiteral("tr")))).first(),
                 QStringLiteral("global"));
    }

    // A file that is not JSON is skipped, but one that is JSON of the wrong shape fails the whole
    // load, as does a bad index or a missing file. A load that succeeds with no profiles left
    // gives the built-in default.
    void catalogueFaults_data()
    {
        QTest::addColumn<QByteArray>("index");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("loaded"); // empty: load fails
        // Names a.json, the path under which the test stores the file column.
        const QByteArray names = R"({"profiles":["a.json"]})";
        // A missing profiles member counts as an empty list, whereas one of the wrong type,
        // further down, is an error.
        QTest::newRow("index names nothing") << QByteArray("{}") << QByteArray() << QStringList{"default_safe"};
        QTest::newRow("empty list") << QByteArray(R"({"profiles":[]})") << QByteArray() << QStringList{"default_safe"};
        QTest::newRow("only a malformed file") << names << QByteArray("{oops") << QStringList{"default_safe"};
        QTest::newRow("a good file") << names << profileJson("a", 1) << QStringList{"a"};
        QTest::newRow("index not json") << QByteArray("nope") << QByteArray() << QStringList();
        QTest::newRow("index a list") << QByteArray("[]") << QByteArray() << QStringList();
        QTest::newRow("profiles not a list") << QByteArray(R"({"profiles":"a.json"})") << QByteArray() << QStringList();
        // Unlike a malformed file, a file the index names but the assets lack is not skipped.
        QTest::newRow("file missing") << QByteArray(R"({"profiles":["gone.json"]})") << QByteArray() << QStringList();
        QTest::newRow("file a list") << names << QByteArray("[1]") << QStringList();
        QTest::newRow("id missing") << names << QByteArray(R"({"name":"x"})") << QStringList();
        // The catalogue is strict about member types, while the stored history further down
        // replaces damaged members with defaults.
        QTest::newRow("priority a text") << names << QByteArray(R"({"id":"a","priority":"high"})") << QStringList();
        QTest::newRow("tests not texts") << names << QByteArray(R"({"id":"a","tests":[1]})") << QStringList();
    }

    void catalogueFaults()
    {
        QFETCH(QByteArray, index);
        QFETCH(QByteArray, file);
        QFETCH(QStringList, loaded);
        auto assets = std::make_shared<test::MemoryAssets>();
        assets->put(QStringLiteral("assets/profiles/index.json"), index);
        // An empty column stores no asset at all, which is different from storing an empty one.
        if (!file.isEmpty())
            assets->put(QStringLiteral("assets/profiles/a.json"), file);
        ProfileService service(freshStorage(), assets);
        if (loaded.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(CatalogueError, test::await(service.load()));
            // A failed load leaves nothing half done: the service is not marked as loaded and
            // keeps no profiles.
            QVERIFY(!service.isLoaded());
            QVERIFY(service.profiles().empty());
            // Unloaded, the service still answers with the built-in default.
            QCOMPARE(ids(service.candidatesFor(NetworkInfo{})), QStringList{"default_safe"});
        } else {
            QCOMPARE(ids(test::await(service.load())), loaded);
        }
    }

    void aMalformedFileIsSkippedAndTheRestLoadInOrder()
    {
        // The damaged file sits between two good ones, so the result shows both that loading goes
        // on after it and that the order holds.
        ProfileService service(
            freshStorage(),
            catalogue({{"a.json", profileJson("a", 1)}, {"bad.json", "{\"id\":"}, {"b.json", profileJson("b", 2)}}));
        QCOMPARE(ids(test::await(service.load())), (QStringList{"a", "b"}));
    }

    void aFailedLoadIsTriedAgainAndASuccessfulOneIsNot()
    {
        // The service shares this object, so files put into it later are seen by the next load. It
        // starts without even an index, which makes the first load fail.
        auto assets = std::make_shared<test::MemoryAssets>();
        ProfileService service(freshStorage(), assets);
        QVERIFY_THROWS_EXCEPTION(CatalogueError, test::await(service.load()));

        assets->put(QStringLiteral("assets/profiles/index.json"), R"({"profiles":["a.json"]})")
            .put(QStringLiteral("assets/profiles/a.json"), profileJson("a", 1));
        QCOMPARE(ids(test::await(service.load())), QStringList{"a"});

        // The file now holds another id, yet the second load still returns the first result: after
        // a success the assets are not read again.
        assets->put(QStringLiteral("assets/profiles/a.json"), profileJson("changed", 1));
        QCOMPARE(ids(test::await(service.load())), QStringList{"a"});
    }

    void byIdFallsBackToTheDefault()
    {
        ProfileService service(freshStorage(), catalogue({{"a.json", profileJson("a", 1)}}));
        test::await(service.load());
        QCOMPARE(service.byId(QStringLiteral("a")).id, QStringLiteral("a"));
        // An id that is no longer in the catalogue, such as one remembered earlier, and no id at
        // all both give a usable profile.
        QCOMPARE(service.byId(QStringLiteral("gone")).id, QStringLiteral("default_safe"));
        QCOMPARE(service.byId(std::nullopt).id, QStringLiteral("default_safe"));
    }

    void profilesAreRememberedPerNetworkAndForgottenTogether()
    {
        auto storage = freshStorage();
        // The ids cached below are in no catalogue; the cache stores them without checking.
        ProfileService service(storage, catalogue({}));
        const auto home = network(TransportType::wifi, QStringLiteral("TR"));
        const auto office = network(TransportType::ethernet, std::nullopt);
        test::await(service.cacheProfile(home, QStringLiteral("a")));
        test::await(service.cacheProfile(office, QStringLiteral("b")));
        test::await(service.cacheProfile(home, QStringLiteral("c")));
        QCOMPARE(storage->getString(Keys::profileCache), QStringLiteral(R"({"wifi:TR":"c","ethernet:??":"b"})"));
        QCOMPARE(service.cachedProfileId(office), std::optional<QString>(QStringLiteral("b")));
        QVERIFY(!service.cachedProfileId(network(TransportType::wifi, std::nullopt)));

        // Recorded before the cache is cleared, to show that clearing leaves the history alone.
        test::await(service.recordAttempt(attempt(QStringLiteral("a"), 90)));
        test::await(service.clearCache());
        QVERIFY(!service.cachedProfileId(home));
        // The key itself is removed; an empty object is not left in its place.
        QVERIFY(!storage->store().contains(QString::fromLatin1(Keys::profileCache)));
        QCOMPARE(int(service.history().size()), 1);
    }

    void historyKeepsTheThirtyNewestNewestFirst()
    {
        auto storage = freshStorage();
        ProfileService service(storage, catalogue({}));
        // One attempt more than the limit, so exactly the oldest, p1, must drop out, leaving p31
        // down to p2.
        for (int i = 1; i <= 31; ++i)
            test::await(service.recordAttempt(attempt(QStringLiteral("p%1").arg(i), i)));
        const auto history = service.history();
        QCOMPARE(int(history.size()), 30);
        QCOMPARE(history.front().profileId, QStringLiteral("p31"));
        QCOMPARE(history.back().profileId, QStringLiteral("p2"));
        QCOMPARE(history.front().profileName, QStringLiteral("P31"));
        QCOMPARE(history.front().score, 31);
    }

    void attemptsReadFromTheStore_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<int>("firstScore");
        // Text that is not JSON, or JSON that is not a list, reads as an empty history and does
        // not throw.
        QTest::newRow("not json") << "[{" << QStringList() << 0;
        QTest::newRow("an object") << R"({"profile_id":"a"})" << QStringList() << 0;
        // Entries that are not objects are dropped without losing their neighbours, and the score
        // is cut to a whole number: 55.7 becomes 55.
        QTest::newRow("non-objects dropped") << R"([1,{"profile_id":"a","score":55.7},"x"])" << QStringList{"a"} << 55;
        QTest::newRow("no profile id dropped") << R"([{"score":5},{"profile_id":"b"}])" << QStringList{"b"} << 0;
        // Only the profile id is essential. Other members of the wrong type fall back one by one:
        // success to false and the score to 0.
        QTest::newRow("damaged members") << R"([{"profile_id":"a","success":"yes","score":"high","profile_name":7}])"
                                         << QStringList{"a"} << 0;
        // 1e300 fits no int, and converting it would be undefined in C++, so the score has to be
        // limited while it is still a floating-point number.
        QTest::newRow("score held to 100") << R"([{"profile_id":"a","score":1e300}])" << QStringList{"a"} << 100;
    }

    void attemptsReadFromTheStore()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, ids);
        QFETCH(int, firstScore);
        auto storage = freshStorage();
        // Written straight to the store, because recordAttempt could not produce these damaged
        // texts.
        test::await(storage->setString(Keys::profileHistory, stored));
        const auto history = ProfileService(storage, catalogue({})).history();
        QStringList got;
        for (const auto &a : history)
            got << a.profileId;
        QCOMPARE(got, ids);
        // The score column means nothing for rows that expect no attempts.
        if (!history.empty()) {
            QCOMPARE(history.front().score, firstScore);
            QCOMPARE(history.front().success, false);
        }
    }

    void anAttemptWithAnUnreadableTimeIsDatedWhenRead()
    {
        // One millisecond earlier, so that the comparison does not hang on how the two clock
        // readings are rounded.
        const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
        const auto a = ProfileAttempt::fromJson(Json::parse(R"({"profile_id":"a","tested_at":"last tuesday"})"));
        QVERIFY(a.testedAt.dateTime >= before);
        QVERIFY(a.testedAt.dateTime <= QDateTime::currentDateTime());

        // QDateTime holds only milliseconds, so the last three digits of .123456 have to be kept
        // beside it to be written back unchanged.
        const auto b = ProfileAttempt::fromJson(Json::parse(
            R"({"profile_id":"b","profile_name":"B","success":true,"score":80,"tested_at":"2025-03-01T14:05:09.123456"})"));
        QCOMPARE(QString::fromStdString(b.toJson().dump()),
                 QStringLiteral(R"({"profile_id":"b","profile_name":"B","success":true,"score":80,)"
                                R"("tested_at":"2025-03-01T14:05:09.123456"})"));
    }

    void theShippedCatalogueIsSound()
    {
        // Without a second argument the service reads the shipped assets.
        ProfileService service(freshStorage());
        const auto profiles = test::await(service.load());
        QVERIFY(profiles.size() > 1);
        // This id belongs to the built-in default, which byId returns for anything unknown; a
        // shipped profile using it would be confused with that fallback.
        QVERIFY(std::none_of(profiles.begin(), profiles.end(),
                             [](const auto &p) { return p.id == QLatin1String("default_safe"); }));

        // The test ids a shipped profile may name. A profile that uses a new one fails here until
        // it is added.
        const QStringList knownTests{"internet_reachability",
                                     "ipv4",
                                     "ipv6",
                                     "captive_portal",
                                     "latency",
                                     "dns_resolution",
                                     "doh",
                                     "dot",
                                     "dns_hijack",
                                     "https_reachability",
                                     "tls_handshake",
                                     "quic",
                                     "websocket",
                                     "udp"};
        // Read from the Qt resources, so the translations must be built into this test's binary.
        QFile en(QStringLiteral(":/assets/translations/en.json"));
        QVERIFY(en.open(QIODevice::ReadOnly));
        const QJsonObject texts = QJsonDocument::fromJson(en.readAll()).object();
        QSet<QString> seen;
        for (const auto &p : profiles) {
            // byId finds a profile by its id alone, so a repeated id would leave one of the two
            // out of reach.
            QVERIFY2(!seen.contains(p.id), qPrintable(p.id));
            seen.insert(p.id);
            // Every resolver is in the resolver catalogue (an unknown id would
            // silently mean Quad9).
            QVERIFY2(std::any_of(DnsProvider::catalogue().begin(), DnsProvider::catalogue().end(),
                                 [&](const DnsProvider &d) { return d.id == p.dns.resolver; }),
                     qPrintable(p.id));
            // Reading accepts a profile without tests, as the minimal one above shows, so the
            // shipped files are held to more than the parser asks.
            QVERIFY2(!p.tests.isEmpty(), qPrintable(p.id));
            for (const auto &t : p.tests)
                QVERIFY2(knownTests.contains(t), qPrintable(p.id + QLatin1Char(' ') + t));
            QVERIFY2(texts.contains(p.descriptionKey), qPrintable(p.descriptionKey));
        }
        // These two keys come from the code, one from the built-in default and one from the
        // fallback for a missing key, so the loop over the shipped profiles need not meet them.
        QVERIFY(texts.contains(QStringLiteral("profileDefaultDescription")));
        QVERIFY(texts.contains(QStringLiteral("profileGenericDescription")));
        // On an unknown network the first three tried are three different recipes.
        const auto first = service.candidatesFor(NetworkInfo{});
        // The braces build a vector from the first three candidates for ids() to read. Changing a
        // shipped priority or the index order can change this result.
        QCOMPARE(ids({first.begin(), first.begin() + 3}),
                 (QStringList{"quad9_doh", "cloudflare_doh", "cloudflare_dot"}));
        // A known country puts its own profile ahead of the global ones above.
        QCOMPARE(service.candidatesFor(network(TransportType::wifi, QStringLiteral("CN"))).front().id,
                 QStringLiteral("cn_quad9_doh"));
    }
};

QTEST_GUILESS_MAIN(TestProfileService)
#include "test_profile_service.moc"
