#pragma once

#include "models/activity_event.h"
#include "services/storage_service.h"

#include <QCoroTask>

#include <deque>
#include <memory>
#include <optional>

namespace halyard {

// The activity log: at most 300 events in memory, oldest first, and in the
// store under "activity_log" only while the user chose to keep it
// ("persist_activity").
class ActivityLogService {
public:
    static constexpr std::size_t kLimit = 300;

    explicit ActivityLogService(std::shared_ptr<StorageService> storage);

    // Reads the persist flag and, when set, the stored events. Stored events
    // are taken as they are: no trimming and no write-back at start-up.
    QCoro::Task<void> init();

    void log(ActivityKind kind, QString title, std::optional<QString> detail = std::nullopt,
             ActivitySeverity severity = ActivitySeverity::info);
    // Appends, drops the oldest beyond 300, and when persisting starts a
    // write of the whole log that nobody waits for.
    void add(ActivityEvent event);

    // The debug log text: four header lines, then one line per event.
    QString exportText() const;
    // The same with every line as a person reads it (see ActivityEvent::toLogLine).
    QString exportText(const std::function<QString(const QString &)> &words) const;

    // Empties the log and removes the stored events, persisting or not.
    QCoro::Task<void> clear();
    // On: writes the flag and the events so far. Off: writes the flag and
    // removes the stored events. The events in memory stay either way.
    QCoro::Task<void> setPersist(bool persist);
    bool persist() const { return m_persist; }

    const std::deque<ActivityEvent> &events() const { return m_events; }

private:
    Json storedForm() const;

    std::shared_ptr<StorageService> m_storage;
    std::deque<ActivityEvent> m_events;
    bool m_persist = false;
};

} // namespace halyard
