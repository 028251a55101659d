/*
 * Runs the start-up over a settings file and checks what the holders show afterwards: catalogues
 * and log after a boot, defaults when stored values are damaged, and the same state again after a
 * restart. The central tool is snapshot, which reads four holders and the update service into one
 * text joined by bars. Two boots can then be compared as strings, and a difference in one field
 * fails the test. Files are prepared either with a raw QSettings or through the holders, and the
 * preparing block closes before the next boot reads the path.
 */
#include "providers/activity_provider.h"
#include "providers/dns_settings_provider.h"
#include "providers/holder_registry.h"
#include "providers/profiles_provider.h"
#include "providers/protection_provider.h"
#include "providers/settings_provider.h"

#include <QTemporaryDir>
#include <QtTest>

#include "support/await.h"

using namespace halyard;
namespace Keys = halyard::StorageKeys;

namespace {

// Keeps the support directory that a boot uses inside the test's temporary directory.
class SupportFolder : public DesktopServices {
public:
    explicit SupportFolder(QString path) : m_path(std::move(path)) {}
    QString applicationSupportDirectory() const override { return m_path; }

private:
    QString m_path;
};

// The network used both for caching a profile and for looking it up in snapshot. The two must
// agree in transport and country, or the remembered profile would not be found.
NetworkInfo homeNetwork()
{
    NetworkInfo info;
    info.transport = TransportType::wifi;
    info.country = QStringLiteral("TR");
    return info;
}

} // namespace

// The whole start-up over a real settings file: boot, then every holder this
// part of the app owns, read the way the screens read them.
class TestStoredState : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_counter = 0;

    // A new file name per call, p1.conf, p2.conf and so on, keeps stored values from passing
    // between data rows.
    QString freshPath() { return m_dir.filePath(QStringLiteral("p%1.conf").arg(++m_counter)); }

    // Waits for the whole boot. The settings file varies with the path, while the support folder
    // is the same for all boots in this class.
    std::shared_ptr<AppServices> boot(const QString &path)
    {
        BootEnvironment env;
        env.preferences = std::make_shared<SettingsPreferenceStore>(path);
        env.desktop = std::make_shared<SupportFolder>(m_dir.filePath(QStringLiteral("support")));
        return test::await(AppServices::boot(env));
    }

    // Everything a restart has to bring back, as one text.
    static QString snapshot(ProviderScope &scope)
    {
        auto *settings = scope.read<SettingsProvider>();
        auto *activity = scope.read<ActivityProvider>();
        auto *profiles = scope.read<ProfilesProvider>();
        auto *protection = scope.read<ProtectionProvider>();
        QStringList parts;
        // The order of these fields is fixed by the literal texts in the tests below: theme,
        // failure mode, then four flags as 1 or 0.
        parts << settings->themeModeText() << settings->failureModeText() << QString::number(settings->autoStart())
              << QString::number(settings->autoProfile()) << QString::number(settings->detailedLog())
              << QString::number(settings->termsAccepted());
        parts << QStringLiteral("persist=%1").arg(activity->persist());
        // Each event adds a field of its own, and an empty log adds none, so the number of bars
        // varies with the content. The same holds for the history and the rules.
        for (const auto &e : activity->service().events())
            parts << e.toLogLine();
        for (const auto &a : profiles->history())
            parts << a.profileId + QLatin1Char('/') + QString::number(a.score) + QLatin1Char('/') +
                         a.testedAt.toIsoText();
        const auto remembered = profiles->rememberedFor(homeNetwork());
        parts << QStringLiteral("remembered=") + (remembered ? remembered->id : QStringLiteral("none"));
        // With no categories this is an empty field, seen as the double bar after remembered=none
        // in the default text.
        parts << protection->categoryIds().join(QLatin1Char(','));
        // Rules go in as their full JSON, so a change in pattern, action, origin or order shows
        // up.
        for (const auto &r : protection->domainRules())
            parts << QString::fromStdString(r.toJson().dump());
        // The installed tables were listed in the background when the holder
        // was made; with nothing in the table folder they stay empty unless a
        // damaged record made the service look elsewhere.
        QStringList tableIds;
        for (const BlocklistTable &table : protection->tableList())
            tableIds << table.id;
        parts << QStringLiteral("tables=") + tableIds.join(QLatin1Char(','));
        const auto &updates = *scope.services().updates;
        // Reduced to a count and a 0 or 1, which is enough to show that damaged records were
        // dropped.
        parts << QStringLiteral("versions=%1 custom=%2")
                     .arg(updates.installedVersions().size())
                     .arg(updates.customList().has_value());
        const auto checked = protection->lastChecked();
        parts << QStringLiteral("checked=") + (checked ? checked->toString(Qt::ISODate) : QStringLiteral("never"));
        return parts.join(QLatin1Char('|'));
    }

    // Boots afresh from the path, so the text can hold just what the store gives back and nothing
    // from an earlier scope.
    QString snapshotOfStore(const QString &path)
    {
        ProviderScope scope(boot(path));
        registerStateHolders(scope);
        return snapshot(scope);
    }

private slots:
    void bootLoadsTheCataloguesAndTheLog()
    {
        const QString path = freshPath();
        {
            QSettings raw(path, QSettings::IniFormat);
            // The stored log is read at boot when persisting is on; without this flag the event
            // count below would be 0.
            raw.setValue(QString::fromLatin1(Keys::persistActivity), true);
            // A title is enough for an entry to count as an event; the absent fields take
            // defaults.
            raw.setValue(QString::fromLatin1(Keys::activityLog), QStringLiteral(R"([{"title":"kept"}])"));
        }
        const auto services = boot(path);
        QVERIFY(services->profiles->isLoaded());
        QVERIFY(services->profiles->profiles().size() > 1);
        QVERIFY(services->blocklists->isLoaded());
        QVERIFY(!services->blocklists->lists().empty());
        // Written as std::size_t because QCOMPARE wants the same type on both sides.
        QCOMPARE(services->activityLog->events().size(), std::size_t(1));
        QVERIFY(services->updates);

        ProviderScope scope(services);
        registerStateHolders(scope);
        // Every holder of this part is offered, once each.
        QVERIFY(scope.read<SettingsProvider>() == scope.read<SettingsProvider>());
        QVERIFY(scope.read<ActivityProvider>());
        QVERIFY(scope.read<ProfilesProvider>());
        QVERIFY(scope.read<ProtectionProvider>());
        QVERIFY(scope.read<DnsSettingsProvider>());
        QCOMPARE(scope.read<ProfilesProvider>()->all().size(), services->profiles->profiles().size());
    }

    void damagedStoredValuesReadAsTheirDefaults_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        // Two texts that do not parse, then two that are valid JSON of the wrong kind, a string
        // and a number.
        const QStringList garbage{QStringLiteral("{not json"), QStringLiteral("[1,2"), QStringLiteral("\"text\""),
                                  QStringLiteral("42")};
        // Every key this part owns, each with values that are not what we write.
        const QStringList jsonKeys{Keys::profileCache, Keys::profileHistory,    Keys::domainRules,
                                   Keys::activityLog,  Keys::blocklistVersions, Keys::customList};
        // Four garbage texts and one list for each of six keys make thirty rows.
        for (const auto &key : jsonKeys) {
            for (int i = 0; i < garbage.size(); ++i)
                QTest::addRow("%s %d", qPrintable(key), i) << key << QVariant(garbage[i]);
            QTest::addRow("%s a list of texts", qPrintable(key)) << key << QVariant(QStringList{"a", "b"});
        }
        // From here the outer JSON has a plausible shape and the damage is inside it, so the
        // checks on single entries are reached.
        QTest::newRow("cache of numbers") << QString(Keys::profileCache) << QVariant(R"({"wifi:TR":5})");
        QTest::newRow("history of bad attempts")
            << QString(Keys::profileHistory) << QVariant(R"([{"score":3},[],null])");
        // One rule lacks its pattern and the other entry is not an object; both have to be
        // dropped.
        QTest::newRow("rules without patterns") << QString(Keys::domainRules) << QVariant(R"([{"action":"allow"},3])");
        QTest::newRow("categories a number") << QString(Keys::blocklistCategories) << QVariant(7);
        QTest::newRow("checked at a word") << QString(Keys::blocklistCheckedAt) << QVariant("soon");
        QTest::newRow("checked at a list") << QString(Keys::blocklistCheckedAt) << QVariant(QStringList{"a", "b"});
        for (const auto &key : {Keys::persistActivity, Keys::autoStart, Keys::autoProfile, Keys::detailedLog}) {
            QTest::addRow("%s a word", key) << QString(key) << QVariant("maybe");
            QTest::addRow("%s a list", key) << QString(key) << QVariant(QStringList{"true", "true"});
        }
        // For the theme and failure mode "purple" is an unknown name; for the terms it is simply a
        // version other than the current one.
        for (const auto &key : {Keys::themeMode, Keys::failureMode, Keys::acceptedTermsVersion}) {
            QTest::addRow("%s unknown", key) << QString(key) << QVariant("purple");
            QTest::addRow("%s a list", key) << QString(key) << QVariant(QStringList{"dark", "light"});
        }
    }

    void damagedStoredValuesReadAsTheirDefaults()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        // Static, so the boot over an empty store happens for the first row and later rows reuse
        // its text.
        static const QString defaults = snapshotOfStore(freshPath());
        // Pins the defaults to a literal. Otherwise a wrong default would appear on both sides of
        // the final comparison and go unnoticed.
        QCOMPARE(defaults,
                 QStringLiteral(
                     "system|fail_open|0|1|0|0|persist=0|remembered=none||tables=|versions=0 custom=0|checked=never"));

        const QString path = freshPath();
        {
            QSettings raw(path, QSettings::IniFormat);
            raw.setValue(key, stored);
            // With persisting off the log is not read at all, and the damage would go untested.
            if (key == QLatin1String(Keys::activityLog))
                raw.setValue(QString::fromLatin1(Keys::persistActivity), true);
        }
        QString expected = defaults;
        // The flag set above is visible in the snapshot, so the expected text changes in that one
        // field.
        if (key == QLatin1String(Keys::activityLog))
            expected.replace(QStringLiteral("persist=0"), QStringLiteral("persist=1"));
        QCOMPARE(snapshotOfStore(path), expected);
    }

    void aRestartBringsBackExactlyWhatWasStored()
    {
        const QString path = freshPath();
        QString before;
        {
            // This scope and its services are gone at the end of the block, so the later boot
            // relies on the file.
            ProviderScope scope(boot(path));
            registerStateHolders(scope);
            auto *settings = scope.read<SettingsProvider>();
            test::await(settings->setThemeMode(ThemeMode::dark));
            test::await(settings->setFailureMode(FailureMode::failClosed));
            test::await(settings->setAutoStart(true));
            test::await(settings->setAutoProfile(false));
            test::await(settings->setDetailedLog(true));
            test::await(settings->acceptTerms());

            auto *activity = scope.read<ActivityProvider>();
            // Persisting is switched on before the two events are logged, so they are stored as
            // they arrive.
            test::await(activity->setPersist(true));
            activity->log(ActivityKind::engine, QStringLiteral("logEngineStarted"), QStringLiteral("Default Safe"));
            activity->log(ActivityKind::threat, QStringLiteral("logThreatBlockedNamed"), QStringLiteral("bad.example"),
                          ActivitySeverity::warning);

            auto &profileService = *scope.services().profiles;
            // The attempt and the remembered profile go directly to the service, past the holder.
            test::await(profileService.recordAttempt(
                ProfileAttempt{QStringLiteral("quad9_doh"), QStringLiteral("Quad9"), true, 100, LocalTime::now()}));
            test::await(profileService.cacheProfile(homeNetwork(), QStringLiteral("quad9_doh")));
            // Brings the holder's history up to date with what the service just recorded, so that
            // the snapshot includes the attempt.
            scope.read<ProfilesProvider>()->refreshHistory();

            auto *protection = scope.read<ProtectionProvider>();
            test::await(protection->addDomainRule(
                DomainRule{QStringLiteral("ads.example"), RuleAction::block, QStringLiteral("user")}));
            test::await(protection->addDomainRule(
                DomainRule{QStringLiteral("ok.example"), RuleAction::allow, QStringLiteral("user")}));
            // Taken while the scope is alive, as the text to be matched after the restart.
            before = snapshot(scope);
        }
        // Confirms that the changes took effect. Without it, two snapshots full of defaults would
        // also compare equal.
        QVERIFY(before.contains(QLatin1String("dark|fail_closed|1|0|1|1|persist=1|")));
        QVERIFY(before.contains(QLatin1String("remembered=quad9_doh")));
        QCOMPARE(snapshotOfStore(path), before);
    }
};

QTEST_GUILESS_MAIN(TestStoredState)
#include "test_stored_state.moc"
