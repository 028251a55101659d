// When the blocklists are checked: soon after protection goes on with an old
// check, at the rest of the day with a fresh one, daily while on, sooner
// after a failed pass, and never while off. The clock is shortened through
// the schedule's timings; the pass is the test's, counting its runs.

#include "providers/blocklist_schedule.h"

#include <QSignalSpy>
#include <QtTest>

#include <stdexcept>

using namespace halyard;
using namespace std::chrono_literals;

namespace {

// Stands in for the update pass: records each run and, like the real one,
// moves the check time on success.
struct FakeClock {
    std::optional<QDateTime> lastChecked;
    int passes = 0;
    std::vector<bool> outcomes; // per pass; past the end: success
    bool throwFirst = false;    // the first pass throws instead

    BlocklistSchedule::Pass pass()
    {
        return [this]() -> QCoro::Task<bool> { return run(this); };
    }
    static QCoro::Task<bool> run(FakeClock *self)
    {
        const int index = self->passes++;
        if (self->throwFirst && index == 0)
            throw std::runtime_error("the store went away");
        const bool ok = std::size_t(index) < self->outcomes.size() ? self->outcomes[std::size_t(index)] : true;
        if (ok)
            self->lastChecked = QDateTime::currentDateTime();
        co_return ok;
    }
    BlocklistSchedule::LastChecked last()
    {
        return [this] { return lastChecked; };
    }
};

BlocklistScheduleTimings timings(std::chrono::milliseconds interval, std::chrono::milliseconds soon,
                                 std::chrono::milliseconds retry)
{
    BlocklistScheduleTimings t;
    t.interval = interval;
    t.soon = soon;
    t.retry = retry;
    return t;
}

} // namespace

class TestBlocklistSchedule : public QObject {
    Q_OBJECT

private slots:
    void anOldCheckRunsSoonAfterProtectionGoesOn_data()
    {
        QTest::addColumn<int>("hoursAgo"); // -1: never checked
        QTest::newRow("never checked") << -1;
        QTest::newRow("two days ago") << 48;
        QTest::newRow("a day ago") << 24;
        QTest::newRow("in the future (clock set back)") << -5;
    }

    void anOldCheckRunsSoonAfterProtectionGoesOn()
    {
        QFETCH(int, hoursAgo);
        FakeClock clock;
        if (hoursAgo != -1)
            clock.lastChecked = QDateTime::currentDateTime().addSecs(-hoursAgo * 3600);
        BlocklistSchedule schedule(clock.pass(), clock.last(), timings(24h, 10ms, 1h));
        QSignalSpy finished(&schedule, &BlocklistSchedule::passFinished);

        QVERIFY(!schedule.isArmed()); // off: nothing planned
        schedule.setProtected(true);
        QVERIFY(finished.wait(5000));
        QCOMPARE(clock.passes, 1);
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        // Then the next one a day later.
        QVERIFY(schedule.isArmed());
        QVERIFY(schedule.untilNextPass() > 23h);
    }

    void aFreshCheckWaitsForTheRestOfTheDay()
    {
        FakeClock clock;
        clock.lastChecked = QDateTime::currentDateTime().addSecs(-3 * 3600);
        BlocklistSchedule schedule(clock.pass(), clock.last(), timings(24h, 10ms, 1h));
        schedule.setProtected(true);
        QVERIFY(schedule.isArmed());
        // 21 hours, give or take what a coarse timer may shift.
        QVERIFY2(schedule.untilNextPass() > 20h && schedule.untilNextPass() < 22h,
                 qPrintable(QString::number(schedule.untilNextPass().count())));
        QTest::qWait(100);
        QCOMPARE(clock.passes, 0);
    }

    void passesRepeatWhileOnAndStopWhenOff()
    {
        FakeClock clock;
        BlocklistSchedule schedule(clock.pass(), clock.last(), timings(60ms, 10ms, 1h));
        schedule.setProtected(true);
        QTRY_VERIFY_WITH_TIMEOUT(clock.passes >= 3, 10000);

        schedule.setProtected(false);
        QVERIFY(!schedule.isArmed());
        const int passes = clock.passes;
        QTest::qWait(300); // five intervals
        QCOMPARE(clock.passes, passes);

        // And on again.
        schedule.setProtected(true);
        QVERIFY(schedule.isArmed());
        QTRY_VERIFY_WITH_TIMEOUT(clock.passes > passes, 10000);
    }

    void aFailedPassIsRetriedSooner()
    {
        FakeClock clock;
        clock.throwFirst = true;              // the first pass fails outright,
        clock.outcomes = {true, false, true}; // the second has a list fail, the third checks all
        BlocklistSchedule schedule(clock.pass(), clock.last(), timings(24h, 10ms, 20ms));
        QSignalSpy finished(&schedule, &BlocklistSchedule::passFinished);
        schedule.setProtected(true);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 3, 10000);
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QCOMPARE(finished.at(1).at(0).toBool(), false);
        QCOMPARE(finished.at(2).at(0).toBool(), true);
        // Checked at last: back to the daily interval.
        QVERIFY(schedule.untilNextPass() > 23h);
        QCOMPARE(clock.passes, 3);
    }
};

QTEST_GUILESS_MAIN(TestBlocklistSchedule)
#include "test_blocklist_schedule.moc"
