#include "providers/activity_provider.h"

#include "platform/detached_task.h"
#include "platform/log_categories.h"

#include <QPointer>

#include <exception>

namespace halyard {

ActivityProvider::ActivityProvider(std::shared_ptr<ActivityLogService> log, QObject *parent)
    : QObject(parent), m_log(std::move(log))
{}

void ActivityProvider::log(ActivityKind kind, QString title, std::optional<QString> detail, ActivitySeverity severity)
{
    m_log->log(kind, std::move(title), std::move(detail), severity);
    emit changed();
}

QCoro::Task<void> ActivityProvider::clear()
{
    QPointer<ActivityProvider> self(this);
    std::exception_ptr failure;
    try {
        co_await m_log->clear();
    } catch (...) {
        failure = std::current_exception();
    }
    // The log in memory has changed even when the store refused the write,
    // so the screens hear of it either way; the failure still reaches the caller.
    if (self)
        emit changed();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> ActivityProvider::setPersist(bool persist)
{
    QPointer<ActivityProvider> self(this);
    std::exception_ptr failure;
    try {
        co_await m_log->setPersist(persist);
    } catch (...) {
        failure = std::current_exception();
    }
    // The log in memory has changed even when the store refused the write,
    // so the screens hear of it either way; the failure still reaches the caller.
    if (self)
        emit changed();
    if (failure)
        std::rethrow_exception(failure);
}

void ActivityProvider::requestClear()
{
    startDetached(clear(), lcStorage, "the activity log could not be cleared");
}

void ActivityProvider::requestPersist(bool persist)
{
    startDetached(setPersist(persist), lcStorage, "the activity log's persistence could not be stored");
}

} // namespace halyard
