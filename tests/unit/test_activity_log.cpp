/*
 * Covers the activity log from a single event to the stored list: the JSON and text form of an
 * event, the limit of 300, the export, persisting, clearing and damaged or failing stores. Events
 * are built with a fixed time, so their texts can be compared literally. Services are used in the
 * order the app needs, with init awaited before reading, except where the test is about failing
 * writes. A restart is a second service over the same path, and what it lists shows what was
 * stored.
 */
#include "services/activity_log_service.h"

#include <QTemporaryDir>
#include <QtTest>

#include "support/await.h"

using namespace halyard;
namespace Keys = halyard::StorageKeys;

namespace {

// Gives events that differ just in the arguments; kind defaults to engine and severity to info.
ActivityEvent makeEvent(const QString &title, std::optional<QString> detail = std::nullopt,
                        ActivitySeverity severity = ActivitySeverity::info, ActivityKind kind = ActivityKind::engine)
{
    // QDateTime stops at milliseconds, so the microseconds travel beside it: 123 and 456 print as
    // .123456.
    const LocalTime at{QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9, 123), Qt::LocalTime), 456};
    return ActivityEvent{at, kind, title, std::move(detail), severity};
}

// Lists titles in log order, oldest first, so a comparison checks order as well as content.
QStringList titles(const ActivityLogService &log)
{
    QStringList list;
    for (const auto &e : log.events())
        list << e.title;
    return list;
}

} // namespace

class TestActivityLog : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    int m_counter = 0;

    QString freshPath() { return m_dir.filePath(QStringLiteral("p%1.conf").arg(++m_counter)); }
    // Each call makes a separate store and service, so calling it again with the same path plays
    // the part of a restart.
    std::shared_ptr<StorageService> storageAt(const QString &path)
    {
        return std::make_shared<StorageService>(std::make_shared<SettingsPreferenceStore>(path));
    }

private slots:
    void storedFormAndLogLine_data()
    {
        QTest::addColumn<int>("severity");
        QTest::addColumn<QString>("detail"); // null: none
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("line");
        // The severity is padded to eight characters and followed by a space: INFO gets five
        // spaces in all, WARNING two and CRITICAL one.
        QTest::newRow("info with detail")
            << int(ActivitySeverity::info) << "Default Safe"
            << R"({"time":"2025-03-01T14:05:09.123456","kind":"engine","title":"logEngineStarted","detail":"Default Safe","severity":"info"})"
            << "2025-03-01T14:05:09.123456 INFO     [engine] logEngineStarted \u2014 Default Safe";
        // A null QString stands for no detail: the JSON has no such key and the line has no dash.
        QTest::newRow("warning without detail")
            << int(ActivitySeverity::warning) << QString()
            << R"({"time":"2025-03-01T14:05:09.123456","kind":"engine","title":"logEngineStarted","severity":"warning"})"
            << "2025-03-01T14:05:09.123456 WARNING  [engine] logEngineStarted";
        // An empty detail is still a detail. The JSON keeps the key with an empty text, and the
        // line ends with the dash and a space.
        QTest::newRow("critical fills the field")
            << int(ActivitySeverity::critical) << ""
            << R"({"time":"2025-03-01T14:05:09.123456","kind":"engine","title":"logEngineStarted","detail":"","severity":"critical"})"
            << "2025-03-01T14:05:09.123456 CRITICAL [engine] logEngineStarted \u2014 ";
    }

    void storedFormAndLogLine()
    {
        QFETCH(int, severity);
        QFETCH(QString, detail);
        QFETCH(QString, json);
        QFETCH(QString, line);
        const auto e =
            makeEvent(QStringLiteral("logEngineStarted"),
                      detail.isNull() ? std::nullopt : std::optional<QString>(detail), ActivitySeverity(severity));
        // Compared as text, so the order of the keys matters too: time, kind, title, detail,
        // severity.
        QCOMPARE(QString::fromStdString(e.toJson().dump()), json);
        QCOMPARE(e.toLogLine(), line);
        // Reading the JSON back must give the same line, which covers the microseconds and the
        // difference between no detail and an empty one.
        QCOMPARE(ActivityEvent::fromJson(e.toJson()).toLogLine(), line);
    }

    void damagedStoredEventsTakeTheirDefaults_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("lineWithoutTime");
        // An unknown kind becomes engine and an unknown severity becomes info, while the good
        // title is kept.
        QTest::newRow("unknown kind and severity")
            << R"({"time":"2025-03-01T14:05:09.123","kind":"dnsx","title":"t","severity":"fatal"})"
            << "INFO     [engine] t";
        // The fallback title is activityEngine even though the kind here is threat; it does not
        // follow the kind.
        QTest::newRow("no title") << R"({"time":"2025-03-01T14:05:09.123","kind":"threat"})"
                                  << "INFO     [threat] activityEngine";
        // Fields of the wrong type count as absent. The detail 3 is dropped and not turned into
        // text, so the line has no dash.
        QTest::newRow("wrong types") << R"({"time":5,"kind":["dns"],"title":{},"detail":3,"severity":true})"
                                     << "INFO     [engine] activityEngine";
        QTest::newRow("dns is read back") << R"({"kind":"dns","title":"x","detail":"d","severity":"critical"})"
                                          << "CRITICAL [dns] x \u2014 d";
        QTest::newRow("not an object") << R"([1,2])"
                                       << "INFO     [engine] activityEngine";
    }

    void damagedStoredEventsTakeTheirDefaults()
    {
        QFETCH(QString, stored);
        QFETCH(QString, lineWithoutTime);
        const auto e = ActivityEvent::fromJson(Json::parse(stored.toStdString()));
        // Holds for the rows with a numeric time or no time as well: a valid time is filled in.
        // Its value is unpredictable, so it is checked apart from the line.
        QVERIFY(e.time.dateTime.isValid());
        // Cuts the line at its first space. The timestamp contains none, so this removes exactly
        // the timestamp and keeps the padding after the severity.
        QCOMPARE(e.toLogLine().section(QLatin1Char(' '), 1), lineWithoutTime);
    }

    void theLogKeepsThreeHundredAndExportsThem()
    {
        ActivityLogService log(storageAt(freshPath()));
        test::await(log.init());
        const QString empty = log.exportText();
        QStringList lines = empty.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 5); // four lines, each ended by a line feed
        QCOMPARE(lines[0], QStringLiteral("Halyard debug log"));
        QVERIFY(lines[1].startsWith(QLatin1String("generated: ")));
        // "generated: " is 11 characters long, so the rest of the line has to parse as a time.
        QVERIFY(LocalTime::parse(lines[1].mid(11)));
        QCOMPARE(lines[2], QStringLiteral("entries: 0"));
        QCOMPARE(lines[3], QStringLiteral("---"));
        QCOMPARE(lines[4], QString());

        // One more than the limit, so the oldest event, e1, has to go.
        for (int i = 1; i <= 301; ++i)
            log.add(makeEvent(QStringLiteral("e%1").arg(i)));
        QCOMPARE(int(log.events().size()), 300);
        QCOMPARE(log.events().front().title, QStringLiteral("e2"));
        lines = log.exportText().split(QLatin1Char('\n'));
        QCOMPARE(lines[2], QStringLiteral("entries: 300"));
        QCOMPARE(lines[4], makeEvent(QStringLiteral("e2")).toLogLine());
        // Four header lines come first, so event k stands at index k + 2: e2 at 4 and e301 at 303.
        // The empty text after the last line feed makes 305 pieces.
        QCOMPARE(lines[303], makeEvent(QStringLiteral("e301")).toLogLine());
        QCOMPARE(lines.size(), 305);
    }

    // What a person reads has the title and a detail that is a key in
    // words; the exported form keeps the keys.
    void theReadableLogIsInWords()
    {
        ActivityLogService log(storageAt(freshPath()));
        test::await(log.init());
        log.log(ActivityKind::error, QStringLiteral("logPermissionDenied"), QStringLiteral("permissionDenied"),
                ActivitySeverity::warning);
        log.log(ActivityKind::profile, QStringLiteral("logProfileApplied"), QStringLiteral("Default Safe"));
        const auto words = [](const QString &text) {
            return text.startsWith(QLatin1String("log")) || text == QLatin1String("permissionDenied") ? text.toUpper()
                                                                                                      : text;
        };
        const QStringList read = log.exportText(words).split(QLatin1Char('\n'));
        QVERIFY2(read[4].endsWith(QStringLiteral("[error] LOGPERMISSIONDENIED \u2014 PERMISSIONDENIED")),
                 qPrintable(read[4]));
        // The title was a key and is translated; the detail "Default Safe" is not a key and comes
        // through as it was. The kind in brackets stays untranslated.
        QVERIFY2(read[5].endsWith(QStringLiteral("[profile] LOGPROFILEAPPLIED \u2014 Default Safe")),
                 qPrintable(read[5]));
        // The same log exported without a translator still has its keys, so translating did not
        // alter the events.
        QVERIFY(log.exportText().split(QLatin1Char('\n'))[5].endsWith(
            QStringLiteral("[profile] logProfileApplied \u2014 Default Safe")));
    }

    void withoutPersistingNothingIsStored()
    {
        const QString path = freshPath();
        auto storage = storageAt(path);
        ActivityLogService log(storage);
        test::await(log.init());
        log.log(ActivityKind::engine, QStringLiteral("logEngineStarted"));
        // Looks for the key itself in the store, as an empty stored list would also be wrong here.
        QVERIFY(!storage->store().contains(QString::fromLatin1(Keys::activityLog)));

        ActivityLogService restarted(storageAt(path));
        test::await(restarted.init());
        QVERIFY(restarted.events().empty());
    }

    void persistingOnWritesTheLogAndARestartBringsItBack()
    {
        const QString path = freshPath();
        auto storage = storageAt(path);
        ActivityLogService log(storage);
        test::await(log.init());
        // Added while persisting is off, so it exists in memory alone until the next call.
        log.add(makeEvent(QStringLiteral("before")));
        // Switching on stores the events already held, and the count of 1 below shows it.
        test::await(log.setPersist(true));
        QCOMPARE(storage->getJsonList(Keys::activityLog).size(), std::size_t(1));
        // This addition is not awaited, and the restarted service reads the path straight
        // afterwards, so the write has to be visible by then.
        log.add(
            makeEvent(QStringLiteral("after"), QStringLiteral("d"), ActivitySeverity::warning, ActivityKind::threat));

        ActivityLogService restarted(storageAt(path));
        test::await(restarted.init());
        QVERIFY(restarted.persist());
        QCOMPARE(titles(restarted), (QStringList{"before", "after"}));
        QCOMPARE(restarted.events().back().toLogLine(), log.events().back().toLogLine());

        // Off: the stored events go, the ones on screen stay.
        test::await(restarted.setPersist(false));
        QCOMPARE(titles(restarted), (QStringList{"before", "after"}));
        QVERIFY(!restarted.persist());
        // A third service reads the path again, to tell what was removed from the store from what
        // merely stayed in memory.
        ActivityLogService again(storageAt(path));
        test::await(again.init());
        QVERIFY(!again.persist());
        QVERIFY(again.events().empty());
        QVERIFY(!storageAt(path)->store().contains(QString::fromLatin1(Keys::activityLog)));
    }

    void clearingRemovesAStoredLogEvenWhenNotPersisting()
    {
        auto storage = storageAt(freshPath());
        // The persist flag is left unset, which gives a stored log that belongs to no running
        // session.
        test::await(storage->setString(Keys::activityLog, R"([{"title":"left over"}])"));
        ActivityLogService log(storage);
        test::await(log.init());
        QVERIFY(log.events().empty()); // not persisting: the stored array is not read
        log.add(makeEvent(QStringLiteral("x")));
        // Clearing removes the stored key whether or not persisting is on; otherwise the old
        // events would return once persisting was switched on.
        test::await(log.clear());
        QVERIFY(log.events().empty());
        QVERIFY(!storage->store().contains(QString::fromLatin1(Keys::activityLog)));
    }

    void startUpReadsWhateverTheStoreHolds_data()
    {
        QTest::addColumn<QString>("persistFlag"); // stored as text when not a boolean
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("titles");
        QTest::newRow("not json") << "true"
                                  << "[{" << QStringList();
        QTest::newRow("an object") << "true"
                                   << R"({"title":"x"})" << QStringList();
        // Entries that are not objects are skipped one by one, and the good ones keep their order:
        // a, then b.
        QTest::newRow("non-objects skipped") << "true"
                                             << R"([1,{"title":"a"},"x",{"title":"b"}])" << QStringList{"a", "b"};
        QTest::newRow("flag off") << "false"
                                  << R"([{"title":"a"}])" << QStringList();
        // A flag text other than "true" counts as off, so a readable log is still ignored.
        QTest::newRow("flag damaged") << "yes"
                                      << R"([{"title":"a"}])" << QStringList();
    }

    void startUpReadsWhateverTheStoreHolds()
    {
        QFETCH(QString, persistFlag);
        QFETCH(QString, stored);
        QFETCH(QStringList, titles);
        const QString path = freshPath();
        {
            // The block ends before the storage is built, so the raw values are written out first.
            QSettings raw(path, QSettings::IniFormat);
            raw.setValue(QString::fromLatin1(Keys::persistActivity), persistFlag);
            raw.setValue(QString::fromLatin1(Keys::activityLog), stored);
        }
        auto storage = storageAt(path);
        ActivityLogService log(storage);
        test::await(log.init());
        // The leading colons choose the function, because the fetched variable of the same name
        // hides it here.
        QCOMPARE(::titles(log), titles);
        QCOMPARE(log.persist(), persistFlag == QLatin1String("true"));
        // Reading writes nothing back.
        QCOMPARE(storage->getString(Keys::activityLog), stored);
    }

    void aStoredLogLongerThanTheLimitIsKeptUntilTheNextAddition()
    {
        auto storage = storageAt(freshPath());
        Json many = Json::array();
        // Ten more than the limit, written straight to the store so that the trimming in add is
        // bypassed.
        for (int i = 0; i < 310; ++i)
            many.push_back(makeEvent(QStringLiteral("s%1").arg(i)).toJson());
        test::await(storage->setBool(Keys::persistActivity, true));
        test::await(storage->setJson(Keys::activityLog, many));
        ActivityLogService log(storage);
        test::await(log.init());
        // Loading does not trim, so all 310 are listed after init.
        QCOMPARE(int(log.events().size()), 310);
        log.add(makeEvent(QStringLiteral("new")));
        // The addition makes 311, and the 11 oldest go at once to bring the log back to 300.
        QCOMPARE(int(log.events().size()), 300);
        // The stored list is cut along with the one in memory.
        QCOMPARE(int(storage->getJsonList(Keys::activityLog).size()), 300);
    }

    void aFailedBackgroundWriteKeepsTheEvent()
    {
        const QString blocker = m_dir.filePath(QStringLiteral("a-file"));
        QFile file(blocker);
        // The name now belongs to an ordinary file, so a settings file below it cannot be written.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        auto storage = storageAt(blocker + QStringLiteral("/p.conf"));
        ActivityLogService log(storage);
        // The write fails and the caller is told, yet persisting stays on in memory. The addition
        // that follows therefore attempts a write too.
        QVERIFY_THROWS_EXCEPTION(StorageWriteError, test::await(log.setPersist(true)));
        QVERIFY(log.persist());
        log.add(makeEvent(QStringLiteral("kept")));
        // Lets the event loop run so that a failure in the background write has time to surface;
        // the event must still be there afterwards.
        QTest::qWait(1);
        QCOMPARE(titles(log), QStringList{"kept"});
    }
};

QTEST_GUILESS_MAIN(TestActivityLog)
#include "test_activity_log.moc"
