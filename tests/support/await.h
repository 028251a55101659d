#pragma once

#include <QCoroTask>
#include <QEventLoop>

#include <exception>
#include <optional>

namespace halyard::test {

// Blocks on a task in a nested event loop, like QCoro::waitFor, but passes a
// failure on to the caller: QCoro 0.8's waitFor never returns when the task
// throws.
namespace detail {
template <typename T>
QCoro::Task<void> drive(QCoro::Task<T> task, QEventLoop &loop, bool &done, std::optional<T> &result,
                        std::exception_ptr &failure)
{
    try {
        result.emplace(co_await std::move(task));
    } catch (...) {
        failure = std::current_exception();
    }
    done = true;
    loop.quit();
}

inline QCoro::Task<void> drive(QCoro::Task<void> task, QEventLoop &loop, bool &done, std::exception_ptr &failure)
{
    try {
        co_await std::move(task);
    } catch (...) {
        failure = std::current_exception();
    }
    done = true;
    loop.quit();
}
} // namespace detail

template <typename T> T await(QCoro::Task<T> task)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr failure;
    std::optional<T> result;
    detail::drive(std::move(task), loop, done, result, failure);
    if (!done)
        loop.exec();
    if (failure)
        std::rethrow_exception(failure);
    return std::move(*result);
}

inline void await(QCoro::Task<void> task)
{
    QEventLoop loop;
    bool done = false;
    std::exception_ptr failure;
    detail::drive(std::move(task), loop, done, failure);
    if (!done)
        loop.exec();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace halyard::test
