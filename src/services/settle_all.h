#pragma once

#include <QCoroTask>

#include <exception>
#include <vector>

namespace halyard {

// Waits for every already-started task to finish, then fails with the first
// failure in the order given. Tasks start when created, so they overlap while
// this waits for them one after another.
inline QCoro::Task<void> settleAll(std::vector<QCoro::Task<void>> tasks)
{
    std::exception_ptr firstFailure;
    for (auto &task : tasks) {
        try {
            co_await std::move(task);
        } catch (...) {
            if (!firstFailure)
                firstFailure = std::current_exception();
        }
    }
    if (firstFailure)
        std::rethrow_exception(firstFailure);
}

} // namespace halyard
