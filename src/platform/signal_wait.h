#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <vector>

namespace halyard {

// Awaiting fired() resumes with true when one of the watched signals fired (or
// trigger() was called) and false when the limit passed first.
//
// Why not qCoro(obj, &Signal): with QCoro 0.8 a signal that fires twice before
// the loop runs (readyRead does) resumes a dead coroutine. Here every trigger
// after the first is ignored, and the resumption is queued so the coroutine
// never continues inside another object's signal emission (where deleting
// that object would be fatal). The queued resumption is posted to the
// application object, not to one of ours, so the coroutine may destroy this
// wait (and the objects it watched) freely once it runs; a wait destroyed
// before then cancels the resumption.
class SignalWait {
public:
    explicit SignalWait(std::chrono::milliseconds limit);
    ~SignalWait();
    SignalWait(const SignalWait &) = delete;
    SignalWait &operator=(const SignalWait &) = delete;

    template <typename Sender, typename Signal> SignalWait &on(const Sender *sender, Signal signal)
    {
        if (!m_fired) {
            m_connections.push_back(QObject::connect(sender, signal, &m_context, [this] { fire(true); }));
        }
        return *this;
    }
    void trigger() { fire(true); }

    // `co_await wait.fired()`. A copyable handle on purpose: g++ 12 copies the
    // awaited object into the coroutine frame, and the wait itself must stay put
    // (its connections point at it).
    struct Awaiter {
        SignalWait *wait;
        bool await_ready() const noexcept { return wait->m_fired; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { wait->m_handle = handle; }
        bool await_resume() const noexcept { return wait->m_triggered; }
    };
    Awaiter fired() { return Awaiter{this}; }

private:
    void fire(bool triggered);

    QObject m_context;
    QTimer m_timer;
    std::vector<QMetaObject::Connection> m_connections;
    std::coroutine_handle<> m_handle;
    bool m_fired = false;
    bool m_triggered = false;
};

// The wait allowed now: the per-step limit, cut down to what is left of the
// overall deadline (never negative).
std::chrono::milliseconds stepLimit(std::chrono::milliseconds limit, const QDeadlineTimer &deadline);

} // namespace halyard
