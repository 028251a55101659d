// The control side's own rules, without a bus: how often it may speak, what
// configuration text it accepts, and how the last configuration is kept.

#include "control/config_store.h"
#include "control/signal_limits.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace halyard::engine;
using namespace std::chrono_literals;

// Qt Test runs the private slots as tests and feeds each the rows of the slot with the same name
// plus _data, if there is one. The throttle and budget tests run on real time, so they check lower
// bounds on elapsed time and leave slack above.
class TestControlParts : public QObject {
    Q_OBJECT

private slots:
    // The first change goes out at once; a burst inside the interval becomes
    // one delivery at its end with the last values; never two closer than the
    // interval.
    void countersAreThrottledButTheLastValuesArrive()
    {
        constexpr auto interval = 200ms;
        CountersThrottle throttle(interval);
        QList<QPair<quint64, quint64>> delivered;
        QList<qint64> at;
        QElapsedTimer clock;
        clock.start();
        // The slot must run inside offer(), as the count is checked straight after the call with
        // no event loop in between.
        connect(&throttle, &CountersThrottle::deliver, this, [&](quint64 trackers, quint64 threats) {
            delivered.append({trackers, threats});
            at.append(clock.elapsed());
        });

        throttle.offer(1, 0);
        QCOMPARE(delivered.size(), 1); // at once
        for (quint64 i = 2; i <= 50; ++i)
            throttle.offer(i, i / 10);
        // The 49 offers run without returning to the event loop, so a timer cannot fire in the
        // middle of the burst; 50 / 10 gives the 5 expected below.
        QCOMPARE(delivered.size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(delivered.size(), 2, 2000);
        QCOMPARE(delivered.last(), qMakePair(quint64(50), quint64(5)));
        QVERIFY2(at[1] - at[0] >= interval.count(), qPrintable(QString::number(at[1] - at[0])));

        // Nothing new: nothing more is said.
        throttle.offer(50, 5);
        // Two intervals, so that a delivery wrongly queued for the end of the first would have
        // shown up.
        QTest::qWait(int(interval.count()) * 2);
        QCOMPARE(delivered.size(), 2);

        // After a quiet interval the next change is immediate again.
        throttle.offer(51, 5);
        QCOMPARE(delivered.size(), 3);
        QCOMPARE(delivered.last(), qMakePair(quint64(51), quint64(5)));
    }

    // At most the budget in any window-long span, wherever the span starts.
    void blockedEventsStayWithinTheirBudget()
    {
        constexpr auto window = 300ms;
        EventBudget budget(5, window);
        int admitted = 0;
        for (int i = 0; i < 100; ++i)
            admitted += budget.admit() ? 1 : 0;
        // The loop is expected to finish inside the window, so only the first 5 of 100 calls get
        // through.
        QCOMPARE(admitted, 5);
        QVERIFY(!budget.admit());
        // 50 ms past the window, so that all five admissions have aged out and the full budget is
        // back.
        QTest::qWait(int(window.count()) + 50);
        admitted = 0;
        for (int i = 0; i < 100; ++i)
            admitted += budget.admit() ? 1 : 0;
        QCOMPARE(admitted, 5);

        // A steady trickle: never more than the budget in a window, however
        // the admissions are spread.
        EventBudget steady(3, window);
        QList<qint64> times;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 3 * window.count()) {
            if (steady.admit())
                times.append(clock.elapsed());
            QTest::qWait(7);
        }
        // Three admissions near 0, 300 and 600 ms would give nine in the 900 ms; at least six are
        // needed so that the loop below has pairs to compare.
        QVERIFY(times.size() >= 6);
        // times[i - 3] and times[i] enclose four admissions. With a budget of 3 they may not fall
        // within one 300 ms window, so each such pair must be a window apart.
        for (qsizetype i = 3; i < times.size(); ++i)
            QVERIFY2(times[i] - times[i - 3] >= window.count(), qPrintable(QString::number(times[i] - times[i - 3])));

        EventBudget none(0, window);
        QVERIFY(!none.admit());
    }

    void configTextIsJudgedBeforeTheForwarderSeesIt_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error"); // a word the error must contain; empty: accepted

        QTest::newRow("an object") << QByteArray("{\"dns\":{\"id\":\"quad9\"},\"failure_mode\":\"fail_open\"}")
                                   << QString();
        QTest::newRow("not JSON") << QByteArray("{\"dns\":") << QStringLiteral("not JSON");
        QTest::newRow("empty") << QByteArray() << QStringLiteral("not JSON");
        // Valid JSON of another kind has its own message, apart from text that does not parse.
        QTest::newRow("an array") << QByteArray("[1,2]") << QStringLiteral("not a JSON object");
        QTest::newRow("a string") << QByteArray("\"dns\"") << QStringLiteral("not a JSON object");
        QTest::newRow("null") << QByteArray("null") << QStringLiteral("not a JSON object");
        QTest::newRow("trailing bytes") << QByteArray("{} x") << QStringLiteral("not JSON");
        QTest::newRow("invalid UTF-8") << QByteArray("{\"a\":\"\xff\"}") << QStringLiteral("not JSON");
        // 100000 open brackets, properly closed: the text is well formed, and it is its depth that
        // must get it refused.
        const QByteArray deep = QByteArray("{\"a\":") + QByteArray(100000, '[') + QByteArray(100000, ']') + "}";
        QTest::newRow("nested deeply") << deep << QStringLiteral("nested");
        // The text around the padding is 10 bytes, 8 before and 2 after.
        QByteArray exact = "{\"pad\":\"" + QByteArray(kMaxConfigBytes - 10, 'x') + "\"}";
        QCOMPARE(exact.size(), kMaxConfigBytes);
        QTest::newRow("exactly the limit") << exact << QString();
        // The extra letter goes into the key, so the text stays valid JSON and only its size is
        // wrong.
        exact.insert(2, 'y');
        QTest::newRow("a byte over the limit") << exact << QStringLiteral("larger than");
    }

    void configTextIsJudgedBeforeTheForwarderSeesIt()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        const ParsedConfig parsed = parseConfig(text);
        if (error.isEmpty()) {
            QVERIFY2(parsed.error.isEmpty(), qPrintable(parsed.error));
            QVERIFY(parsed.value.is_object());
        } else {
            QVERIFY2(parsed.error.contains(error), qPrintable(parsed.error));
            // A refused text leaves no partial value behind.
            QVERIFY(parsed.value.is_null());
        }
    }

    void theLastConfigurationIsKeptAndBroughtBack()
    {
        QTemporaryDir dir;
        const ConfigStore store(dir.filePath(QStringLiteral("state/halyard-engine")));
        // The directory does not exist yet, and that counts as nothing kept, not as damage.
        QCOMPARE(store.load().found, ConfigStore::Found::nothing);

        QString error;
        const QByteArray first = "{\"dns\":{\"id\":\"quad9\"},\"auto_start\":true}";
        QVERIFY2(store.save(first, &error), qPrintable(error)); // creates the directory
        const QByteArray second = "{\"dns\":{\"id\":\"mullvad\"},\"auto_start\":false}";
        QVERIFY2(store.save(second, &error), qPrintable(error));
        const ConfigStore::Kept kept = store.load();
        QCOMPARE(kept.found, ConfigStore::Found::config);
        QCOMPARE(kept.config, nlohmann::ordered_json::parse(second.toStdString()));
        // Written whole, in place, with nothing left beside it.
        QCOMPARE(QDir(dir.filePath(QStringLiteral("state/halyard-engine"))).entryList(QDir::Files),
                 QStringList{QStringLiteral("config.json")});
    }

    void aDamagedFileIsReportedAndSetAside_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("cut short") << QByteArray("{\"dns\":{\"id\":\"qu");
        QTest::newRow("not an object") << QByteArray("[]");
        // The length is given because the first byte is zero and would otherwise end the text.
        QTest::newRow("binary") << QByteArray("\x00\x01\x02\xff", 4);
        // Valid JSON, 10 bytes over the limit.
        QTest::newRow("too long") << QByteArray("{\"pad\":\"" + QByteArray(kMaxConfigBytes, 'x') + "\"}");
    }

    void aDamagedFileIsReportedAndSetAside()
    {
        QFETCH(QByteArray, contents);
        QTemporaryDir dir;
        const ConfigStore store(dir.path());
        QFile file(store.path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
        file.close();

        const ConfigStore::Kept kept = store.load();
        QCOMPARE(kept.found, ConfigStore::Found::damaged);
        QVERIFY(!kept.error.isEmpty());
        QVERIFY(kept.config.is_null());

        QString error;
        QVERIFY2(store.setAside(&error), qPrintable(error));
        // The damaged file no longer stands in the way: the next load sees an empty store.
        QCOMPARE(store.load().found, ConfigStore::Found::nothing);
        QFile aside(store.setAsidePath());
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), contents); // kept to look at, unchanged
    }
};

// A core application without a GUI is enough; it provides the event loop that the waits above run.
QTEST_GUILESS_MAIN(TestControlParts)
#include "test_control_parts.moc"
