#include "services/activity_log_service.h"

namespace halyard {
namespace {

// Started and not awaited: a failed write is forgotten, and the next
// addition writes the whole log again. The storage is held by value so the
// write can finish whatever happens to the log meanwhile.
QCoro::Task<void> writeInBackground(std::shared_ptr<StorageService> storage, Json events)
{
    try {
        co_await storage->setJson(StorageKeys::activityLog, events);
    } catch (...) {
    }
}

} // namespace

ActivityLogService::ActivityLogService(std::shared_ptr<StorageService> storage) : m_storage(std::move(storage)) {}

QCoro::Task<void> ActivityLogService::init()
{
    m_persist = m_storage->getBool(StorageKeys::persistActivity, false);
    if (m_persist) {
        for (const auto &stored : m_storage->getJsonList(StorageKeys::activityLog))
            m_events.push_back(ActivityEvent::fromJson(stored));
    }
    co_return;
}

void ActivityLogService::log(ActivityKind kind, QString title, std::optional<QString> detail, ActivitySeverity severity)
{
    add(ActivityEvent{LocalTime::now(), kind, std::move(title), std::move(detail), severity});
}

void ActivityLogService::add(ActivityEvent event)
{
    m_events.push_back(std::move(event));
    while (m_events.size() > kLimit)
        m_events.pop_front();
    if (m_persist)
        writeInBackground(m_storage, storedForm());
}

Json ActivityLogService::storedForm() const
{
    Json list = Json::array();
    for (const auto &event : m_events)
        list.push_back(event.toJson());
    return list;
}

QString ActivityLogService::exportText() const
{
    return exportText([](const QString &text) { return text; });
}

QString ActivityLogService::exportText(const std::function<QString(const QString &)> &words) const
{
    QString text = QStringLiteral("Halyard debug log\n");
    text += QStringLiteral("generated: ") + LocalTime::now().toIsoText() + QLatin1Char('\n');
    text += QStringLiteral("entries: %1\n").arg(m_events.size());
    text += QStringLiteral("---\n");
    for (const auto &event : m_events)
        text += event.toLogLine(words) + QLatin1Char('\n');
    return text;
}

QCoro::Task<void> ActivityLogService::clear()
{
    m_events.clear();
    co_await m_storage->remove(StorageKeys::activityLog);
}

QCoro::Task<void> ActivityLogService::setPersist(bool persist)
{
    m_persist = persist;
    co_await m_storage->setBool(StorageKeys::persistActivity, persist);
    if (persist)
        co_await m_storage->setJson(StorageKeys::activityLog, storedForm());
    else
        co_await m_storage->remove(StorageKeys::activityLog);
}

} // namespace halyard
