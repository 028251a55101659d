#pragma once

#include <QLoggingCategory>

#include <QCoro/QCoroTask>

namespace halyard {

// What Q_DECLARE_LOGGING_CATEGORY declares: lcEngine, lcUi, ...
using LogCategory = const QLoggingCategory &(*)();

// Starts `task` and lets it run on its own, for work nobody waits for (a
// refresh after a change, a load at start-up). A failure it lets out is
// logged under `category` as "<what>: <reason>" instead of vanishing with the
// coroutine frame. Whatever the task touches after a co_await must check that
// its owner is still alive (QPointer, see HACKING.md).
void startDetached(QCoro::Task<void> task, LogCategory category, const char *what);

} // namespace halyard
