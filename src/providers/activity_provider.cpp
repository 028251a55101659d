#include "providers/activity_provider.h"

#include "platform/detached_task.h"
#include "platform/log_categories.h"

#include <QCoreApplication>
#include <QPointer>

#include <exception>

namespace halyard {

QString ActivityProvider::readableText() const
{
    // The app's translator answers every key of the tables and leaves any
    // other text (a profile's name, a system's message) as it is.
    return m_log->exportText([](const QString &text) {
        const QByteArray utf8 = text.toUtf8();
        return QCoreApplication::translate("ActivityProvider", utf8.constData());
    });
}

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
