#include "platform/signal_wait.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>
#include <limits>

namespace halyard {

SignalWait::SignalWait(std::chrono::milliseconds limit)
{
    m_timer.setSingleShot(true);
    // Limits are promises to the user (6 s, 4 s); a coarse timer may end them 5% early or late.
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, &m_context, [this] { fire(false); });
    // QTimer counts in int milliseconds; "no limit" callers pass a huge value.
    const auto ceiling = std::chrono::milliseconds(std::numeric_limits<int>::max());
    m_timer.start(std::clamp(limit, std::chrono::milliseconds{0}, ceiling));
}

SignalWait::~SignalWait()
{
    for (auto &connection : m_connections)
        QObject::disconnect(connection);
}

void SignalWait::fire(bool triggered)
{
    if (m_fired)
        return;
    m_fired = true;
    m_triggered = triggered;
    for (auto &connection : m_connections)
        QObject::disconnect(connection);
    m_connections.clear();
    m_timer.stop();
    if (m_handle) {
        // m_context goes with this wait: a wait destroyed before the queued
        // resumption runs cancels it.
        auto resume = [handle = m_handle, context = QPointer<QObject>(&m_context)] {
            if (context)
                handle.resume();
        };
        if (auto *app = QCoreApplication::instance()) {
            QMetaObject::invokeMethod(app, resume, Qt::QueuedConnection);
        } else {
            resume(); // no event loop to defer to
        }
    }
}

std::chrono::milliseconds stepLimit(std::chrono::milliseconds limit, const QDeadlineTimer &deadline)
{
    if (deadline.isForever())
        return limit;
    const auto left = std::chrono::milliseconds(deadline.remainingTime());
    return std::max(std::chrono::milliseconds{0}, std::min(limit, left));
}

} // namespace halyard
