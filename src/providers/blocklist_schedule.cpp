#include "providers/blocklist_schedule.h"

#include "platform/detached_task.h"
#include "platform/log_categories.h"
#include "providers/engine_provider.h"
#include "providers/protection_provider.h"

#include <QPointer>

#include <algorithm>

namespace halyard {

namespace {

// A free coroutine with its arguments by value: the schedule's stored
// callable may be gone before a pass it started ends.
QCoro::Task<bool> updatePass(QPointer<ProtectionProvider> protection, std::shared_ptr<BlocklistUpdater> updater)
{
    if (!protection || !updater)
        co_return true;
    const BlocklistUpdateRun run = co_await updater->update(protection->categories());
    if (!run.ran)
        co_return true; // updates not offered: nothing to retry
    if (protection)
        co_await protection->refreshAfterUpdate(run.changedTables());
    co_return run.allChecked();
}

} // namespace

BlocklistSchedule::BlocklistSchedule(Pass pass, LastChecked lastChecked, Timings timings, QObject *parent)
    : QObject(parent), m_pass(std::move(pass)), m_lastChecked(std::move(lastChecked)), m_timings(timings)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this,
            [this] { startDetached(runPass(), lcStorage, "the blocklists could not be updated"); });
}

void BlocklistSchedule::setProtected(bool on)
{
    if (on == m_protected)
        return;
    m_protected = on;
    if (on)
        armFromLastCheck();
    else
        m_timer.stop();
}

void BlocklistSchedule::armFromLastCheck()
{
    using std::chrono::milliseconds;
    const std::optional<QDateTime> last = m_lastChecked ? m_lastChecked() : std::nullopt;
    const qint64 since = last ? last->msecsTo(QDateTime::currentDateTime()) : -1;
    // Never checked, due, or a check "in the future" (the clock was set back).
    if (!last || since < 0 || milliseconds(since) >= m_timings.interval) {
        m_timer.start(m_timings.soon);
        return;
    }
    m_timer.start(std::max(m_timings.soon, m_timings.interval - milliseconds(since)));
}

QCoro::Task<void> BlocklistSchedule::runPass()
{
    if (m_running || !m_protected)
        co_return;
    m_running = true;
    QPointer<BlocklistSchedule> self(this);
    bool allChecked = false;
    try {
        allChecked = co_await m_pass();
    } catch (const std::exception &failure) {
        qCWarning(lcStorage, "the blocklist update pass failed: %s", failure.what());
    }
    if (!self)
        co_return;
    m_running = false;
    emit passFinished(allChecked);
    if (m_protected)
        m_timer.start(allChecked ? m_timings.interval : m_timings.retry);
}

BlocklistSchedule *scheduleBlocklistUpdates(EngineProvider *engine, ProtectionProvider *protection,
                                            std::shared_ptr<BlocklistUpdater> updater, BlocklistScheduleTimings timings)
{
    QPointer<ProtectionProvider> guarded(protection);
    auto *schedule = new BlocklistSchedule(
        [guarded, updater = std::move(updater)] { return updatePass(guarded, updater); },
        [guarded]() -> std::optional<QDateTime> { return guarded ? guarded->lastChecked() : std::nullopt; }, timings,
        engine);
    // Only an engine that filters reads the tables; with the system's own
    // resolver doing the work, a download would only tell publishers we are here.
    const auto follow = [engine, schedule] {
        schedule->setProtected(engine->isProtected() && engine->filtersQueries());
    };
    QObject::connect(engine, &EngineProvider::changed, schedule, follow);
    follow();
    return schedule;
}

} // namespace halyard
