#include "platform/detached_task.h"

#include <QByteArray>

#include <exception>

namespace halyard {
namespace {

QCoro::Task<void> runLogged(QCoro::Task<void> task, LogCategory category, QByteArray what)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &error) {
        qCWarning(category, "%s: %s", what.constData(), error.what());
    } catch (...) {
        qCWarning(category, "%s: unknown failure", what.constData());
    }
}

} // namespace

void startDetached(QCoro::Task<void> task, LogCategory category, const char *what)
{
    runLogged(std::move(task), category, QByteArray(what));
}

} // namespace halyard
