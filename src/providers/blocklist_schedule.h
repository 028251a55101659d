#pragma once

#include "services/blocklist_updater.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace halyard {

class EngineProvider;
class ProtectionProvider;

// When the blocklists are checked. Production keeps the defaults; tests
// shorten them.
struct BlocklistScheduleTimings {
    // Publishers change their lists about daily.
    std::chrono::milliseconds interval{std::chrono::hours(24)};
    // After protection goes on with a check older than `interval`: long
    // enough for the hand-over to the new resolver to settle first.
    std::chrono::milliseconds soon{std::chrono::minutes(1)};
    // After a pass in which some list failed, rather than a whole day later.
    std::chrono::milliseconds retry{std::chrono::hours(1)};
};

// Runs the update pass daily while protection is on, and once soon after it
// goes on when the last check is older than a day. Off, nothing is fetched:
// the lists serve only a running engine, and a machine whose user switched
// protection off should not be talking to list publishers.
class BlocklistSchedule : public QObject {
    Q_OBJECT

public:
    using Timings = BlocklistScheduleTimings;
    // One update pass; true when nothing is left to retry.
    using Pass = std::function<QCoro::Task<bool>()>;
    using LastChecked = std::function<std::optional<QDateTime>()>;

    BlocklistSchedule(Pass pass, LastChecked lastChecked, Timings timings = Timings{}, QObject *parent = nullptr);

    // Protection went on or off.
    void setProtected(bool on);

    bool isArmed() const { return m_timer.isActive(); }
    // Until the armed pass; meaningless when not armed.
    std::chrono::milliseconds untilNextPass() const { return std::chrono::milliseconds(m_timer.remainingTime()); }

signals:
    void passFinished(bool allChecked);

private:
    void armFromLastCheck();
    QCoro::Task<void> runPass();

    Pass m_pass;
    LastChecked m_lastChecked;
    Timings m_timings;
    QTimer m_timer;
    bool m_protected = false;
    bool m_running = false;
};

// The app's schedule: passes over the enabled categories' lists, with the
// protection holder told afterwards, while the engine provider is on with an
// engine that filters queries (no other engine reads the tables).
// Owned by `engine` (it lives exactly as long as there is a state to follow).
BlocklistSchedule *scheduleBlocklistUpdates(EngineProvider *engine, ProtectionProvider *protection,
                                            std::shared_ptr<BlocklistUpdater> updater,
                                            BlocklistScheduleTimings timings = BlocklistScheduleTimings{});

} // namespace halyard
