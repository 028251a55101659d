#include "models/local_time.h"

#include <QtTest>

using namespace halyard;

class TestLocalTime : public QObject {
    Q_OBJECT

private slots:
    void textShowsMicrosecondsOnlyWhenThereAreAny_data()
    {
        QTest::addColumn<int>("millis");
        QTest::addColumn<int>("micros");
        QTest::addColumn<QString>("text");
        QTest::newRow("micros") << 123 << 456 << "2025-03-01T14:05:09.123456";
        QTest::newRow("no micros") << 123 << 0 << "2025-03-01T14:05:09.123";
        QTest::newRow("leading zeros") << 7 << 8 << "2025-03-01T14:05:09.007008";
        QTest::newRow("whole second") << 0 << 0 << "2025-03-01T14:05:09.000";
    }

    void textShowsMicrosecondsOnlyWhenThereAreAny()
    {
        QFETCH(int, millis);
        QFETCH(int, micros);
        QFETCH(QString, text);
        const LocalTime time{QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9, millis), Qt::LocalTime), micros};
        QCOMPARE(time.toIsoText(), text);
        // What we write we read back unchanged.
        const auto back = LocalTime::parse(text);
        QVERIFY(back);
        QCOMPARE(back->toIsoText(), text);
    }

    void parsing_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected"); // empty: unparsable
        QTest::newRow("date only") << "2025-03-01"
                                   << "2025-03-01T00:00:00.000";
        QTest::newRow("no seconds") << "2025-03-01T14:05"
                                    << "2025-03-01T14:05:00.000";
        QTest::newRow("space separator") << "2025-03-01 14:05:09.5"
                                         << "2025-03-01T14:05:09.500";
        QTest::newRow("nanoseconds cut") << "2025-03-01T14:05:09.123456789"
                                         << "2025-03-01T14:05:09.123456";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("words") << "yesterday"
                               << "";
        QTest::newRow("no such day") << "2025-02-30T10:00:00"
                                     << "";
        QTest::newRow("hour 25") << "2025-03-01T25:00:00"
                                 << "";
        QTest::newRow("trailing junk") << "2025-03-01T14:05:09.123x"
                                       << "";
    }

    void parsing()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        const auto parsed = LocalTime::parse(input);
        QCOMPARE(parsed.has_value(), !expected.isEmpty());
        if (parsed)
            QCOMPARE(parsed->toIsoText(), expected);
    }

    void aZonedTimeIsMovedIntoLocalTime()
    {
        const auto utc = LocalTime::parse(QStringLiteral("2025-03-01T12:00:00.250Z"));
        const auto plusTwo = LocalTime::parse(QStringLiteral("2025-03-01T14:00:00.250+02:00"));
        QVERIFY(utc && plusTwo);
        QCOMPARE(utc->dateTime.toMSecsSinceEpoch(), plusTwo->dateTime.toMSecsSinceEpoch());
        QCOMPARE(utc->dateTime.toUTC().time(), QTime(12, 0, 0, 250));
        QCOMPARE(utc->dateTime.timeSpec(), Qt::LocalTime);
    }

    void nowCarriesMicroseconds()
    {
        // Over many readings at least one lands off a whole millisecond.
        bool sawMicros = false;
        for (int i = 0; i < 1000 && !sawMicros; ++i)
            sawMicros = LocalTime::now().microseconds != 0;
        QVERIFY(sawMicros);
    }
};

QTEST_GUILESS_MAIN(TestLocalTime)
#include "test_local_time.moc"
