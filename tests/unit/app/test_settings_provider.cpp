/*
 * Checks SettingsProvider over a settings file in a temporary directory: what it takes from the
 * store when built, what its setters store and announce, and what remains after a failed write.
 * Tests take their files from freshPath, and describe flattens six settings into one line so that
 * a single comparison covers them together. A restart is imitated by building another storage and
 * provider on the same path. Failing writes come from a path that runs through an ordinary file,
 * where no directory can be made.
 */
#include "providers/settings_provider.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "support/await.h"

using namespace halyard;
namespace Keys = halyard::StorageKeys;

class TestSettingsProvider : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_counter = 0;

    // Counts up before use, giving p1.conf, p2.conf and so on, so a data row does not meet values
    // left by an earlier one.
    QString freshPath() { return m_dir.filePath(QStringLiteral("p%1.conf").arg(++m_counter)); }
    // Builds a separate store and service per call, which lets a second call on the same path
    // stand for a restart.
    static std::shared_ptr<StorageService> storageAt(const QString &path)
    {
        return std::make_shared<StorageService>(std::make_shared<SettingsPreferenceStore>(path));
    }

    // Flags print as 1 or 0. The terms appear as accepted or not, without the stored version, so
    // an outdated version and a missing one read alike.
    static QString describe(const SettingsProvider &s)
    {
        return QStringLiteral("%1 %2 start=%3 profile=%4 log=%5 terms=%6")
            .arg(s.themeModeText(), s.failureModeText())
            .arg(s.autoStart())
            .arg(s.autoProfile())
            .arg(s.detailedLog())
            .arg(s.termsAccepted());
    }

private slots:
    void whatTheStoreHoldsDecidesTheStart_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("expected");
        // Auto profile is the one flag that is on by default, so its rows have to show that damage
        // leaves it at 1.
        const QString defaults = QStringLiteral("system fail_open start=0 profile=1 log=0 terms=0");
        // The empty key marks the row for which nothing is written to the file.
        QTest::newRow("empty store") << QString() << QVariant() << defaults;
        QTest::newRow("dark") << "theme_mode" << QVariant("dark") << "dark fail_open start=0 profile=1 log=0 terms=0";
        // Names are matched with their case: "Dark" is unknown and falls back to system.
        QTest::newRow("theme in capitals") << "theme_mode" << QVariant("Dark") << defaults;
        QTest::newRow("theme a list") << "theme_mode" << QVariant(QStringList{"dark", "light"}) << defaults;
        QTest::newRow("fail closed") << "failure_mode" << QVariant("fail_closed")
                                     << "system fail_closed start=0 profile=1 log=0 terms=0";
        QTest::newRow("fail closed in capitals") << "failure_mode" << QVariant("FAIL_CLOSED") << defaults;
        QTest::newRow("auto start on") << "auto_start" << QVariant(true)
                                       << "system fail_open start=1 profile=1 log=0 terms=0";
        QTest::newRow("auto start a word") << "auto_start" << QVariant("yes") << defaults;
        QTest::newRow("auto profile off")
            << "auto_profile" << QVariant(false) << "system fail_open start=0 profile=0 log=0 terms=0";
        // The text "0" is not read as false: that would give profile=0, while the row expects the
        // default profile=1.
        QTest::newRow("auto profile a number") << "auto_profile" << QVariant("0") << defaults;
        QTest::newRow("detailed log a list") << "detailed_log" << QVariant(QStringList{"true", "true"}) << defaults;
        QTest::newRow("current terms") << "accepted_terms_version" << QVariant("2026-09-02")
                                       << "system fail_open start=0 profile=1 log=0 terms=1";
        QTest::newRow("earlier terms") << "accepted_terms_version" << QVariant("2025-01-01") << defaults;
        // The version is compared as a whole, so one trailing space is enough to count as not
        // accepted.
        QTest::newRow("terms with a space") << "accepted_terms_version" << QVariant("2026-09-02 ") << defaults;
    }

    void whatTheStoreHoldsDecidesTheStart()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QString, expected);
        const QString path = freshPath();
        if (!key.isEmpty()) {
            // This QSettings is destroyed at the end of the block, which writes the value out
            // before the provider is built.
            QSettings raw(path, QSettings::IniFormat);
            raw.setValue(key, stored);
        }
        SettingsProvider settings(storageAt(path));
        QCOMPARE(describe(settings), expected);
    }

    void everySetterNotifiesThenStoresEvenAnUnchangedValue()
    {
        const QString path = freshPath();
        auto storage = storageAt(path);
        SettingsProvider settings(storage);
        QStringList seen; // what a listener reads when told
        // The listener reads the provider from inside the signal, so an entry proves that the new
        // value was in place when the signal went out.
        connect(&settings, &SettingsProvider::changed, this, [&] { seen << describe(settings); });

        // Setting the value it already has still counts as a change: the key gets stored and this
        // is the first of the six notifications.
        test::await(settings.setThemeMode(ThemeMode::system)); // already system
        QCOMPARE(storage->getString(Keys::themeMode), QStringLiteral("system"));
        test::await(settings.setThemeMode(ThemeMode::light));
        test::await(settings.setFailureMode(FailureMode::failClosed));
        test::await(settings.setAutoStart(true));
        test::await(settings.setAutoProfile(false));
        test::await(settings.setDetailedLog(true));
        QCOMPARE(seen.size(), 6);
        QCOMPARE(seen.last(), QStringLiteral("light fail_closed start=1 profile=0 log=1 terms=0"));

        SettingsProvider restarted(storageAt(path));
        // The last text a listener saw equals what a new provider reads, so the five changed
        // settings all reached the file.
        QCOMPARE(describe(restarted), seen.last());
        QCOMPARE(storage->getString(Keys::failureMode), QStringLiteral("fail_closed"));
    }

    // What the settings screen sends: the stored names, and nothing else.
    // A name it does not know changes nothing rather than becoming a default.
    void requestsFromTheScreenTakeOnlyTheStoredNames()
    {
        const QString path = freshPath();
        auto storage = storageAt(path);
        SettingsProvider settings(storage);
        QSignalSpy changed(&settings, &SettingsProvider::changed);
        // These four requests fail on case, an unknown name, a shortened name and a null string in
        // turn.
        settings.requestThemeMode(QStringLiteral("Light"));
        settings.requestThemeMode(QStringLiteral("purple"));
        settings.requestFailureMode(QStringLiteral("closed"));
        settings.requestFailureMode(QString());
        QCOMPARE(changed.size(), 0);

        settings.requestThemeMode(QStringLiteral("dark"));
        settings.requestFailureMode(QStringLiteral("fail_closed"));
        settings.requestAutoStart(true);
        settings.requestDetailedLog(true);
        QCOMPARE(changed.size(), 4);
        QCOMPARE(describe(settings), QStringLiteral("dark fail_closed start=1 profile=1 log=1 terms=0"));
        // The requests are not awaited, so writes may still be under way. The macro evaluates its
        // expression again on each try, building a new provider until the file has caught up.
        QTRY_COMPARE(describe(SettingsProvider(storageAt(path))), describe(settings));
    }

    void termsAreAcceptedOnce()
    {
        const QString path = freshPath();
        auto storage = storageAt(path);
        // An earlier version is stored first, so acceptance has to replace a value and not just
        // fill a gap.
        test::await(storage->setString(Keys::acceptedTermsVersion, QStringLiteral("2025-01-01")));
        SettingsProvider settings(storage);
        QVERIFY(!settings.termsAccepted());
        QSignalSpy changed(&settings, &SettingsProvider::changed);
        test::await(settings.acceptTerms());
        QVERIFY(settings.termsAccepted());
        QCOMPARE(changed.count(), 1);
        QCOMPARE(storage->getString(Keys::acceptedTermsVersion), QStringLiteral("2026-09-02"));

        test::await(settings.acceptTerms());
        // The count stays at 1: accepting again is silent, unlike the setters, which notify even
        // for an unchanged value.
        QCOMPARE(changed.count(), 1);

        // Once accepted nothing is written: over a store whose writes all fail
        // (the value sits in memory only) a second acceptance still succeeds.
        QFile blocker(m_dir.filePath(QStringLiteral("blocker")));
        // Creates an ordinary file. A settings path below it cannot be created, so writes to that
        // path fail.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        auto failing = storageAt(blocker.fileName() + QStringLiteral("/p.conf"));
        QVERIFY_THROWS_EXCEPTION(StorageWriteError, test::await(failing->setString(Keys::acceptedTermsVersion,
                                                                                   QStringLiteral("2026-09-02"))));
        SettingsProvider accepted(failing);
        QVERIFY(accepted.termsAccepted());
        // Returning without an exception is the check, since an attempted write would throw
        // StorageWriteError here.
        test::await(accepted.acceptTerms());
    }

    void aFailedWriteKeepsTheNewValueAndFailsTheCall()
    {
        QFile blocker(m_dir.filePath(QStringLiteral("a-file")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        SettingsProvider settings(storageAt(blocker.fileName() + QStringLiteral("/p.conf")));
        QSignalSpy changed(&settings, &SettingsProvider::changed);
        // The exception reports the write alone: the value has changed and listeners have been
        // told regardless.
        QVERIFY_THROWS_EXCEPTION(StorageWriteError, test::await(settings.setThemeMode(ThemeMode::dark)));
        QVERIFY_THROWS_EXCEPTION(StorageWriteError, test::await(settings.acceptTerms()));
        QCOMPARE(settings.themeMode(), ThemeMode::dark);
        QVERIFY(settings.termsAccepted());
        // One notification for each of the two failed calls.
        QCOMPARE(changed.count(), 2);
    }
};

QTEST_GUILESS_MAIN(TestSettingsProvider)
#include "test_settings_provider.moc"
