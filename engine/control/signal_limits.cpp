/*
 * Limits how often events go out. CountersThrottle stores the newest values on each offer() and
 * sends them at once or when its quiet timer ends; EventBudget refuses what exceeds its budget and
 * keeps nothing of it.
 */
#include "signal_limits.h"

#include <algorithm>

namespace halyard::engine {

CountersThrottle::CountersThrottle(std::chrono::milliseconds interval, QObject *parent) : QObject(parent)
{
    m_quiet.setSingleShot(true);
    m_quiet.setTimerType(Qt::PreciseTimer);
    m_quiet.setInterval(interval);
    connect(&m_quiet, &QTimer::timeout, this, [this] {
        if (m_waiting)
            send();
    });
}

void CountersThrottle::offer(quint64 trackersBlocked, quint64 threatsBlocked)
{
    m_trackers = trackersBlocked;
    m_threats = threatsBlocked;
    if (m_quiet.isActive()) {
        m_waiting = true;
        return;
    }
    send();
}

void CountersThrottle::send()
{
    m_waiting = false;
    if (m_sentAny && m_trackers == m_sentTrackers && m_threats == m_sentThreats)
        return; // nothing new to say: the interval stays open for the next change
    m_sentAny = true;
    m_sentTrackers = m_trackers;
    m_sentThreats = m_threats;
    // Started before the emit, so a slot that calls offer() again finds the interval running and
    // is held back.
    m_quiet.start();
    emit deliver(m_trackers, m_threats);
}

EventBudget::EventBudget(int budget, std::chrono::milliseconds window)
    : m_window(window), m_admitted(size_t(std::max(budget, 0)), -1)
{
    m_clock.start();
}

bool EventBudget::admit()
{
    if (m_admitted.empty())
        return false;
    const qint64 now = m_clock.elapsed();
    // The slot to reuse holds the oldest of the last `budget` admissions.
    const qint64 oldest = m_admitted[m_next];
    // With a budget of 2 and a window of 1000, admissions at 0 and 400 refuse 900 and admit 1000.
    // A slot not used yet holds -1.
    if (oldest >= 0 && now - oldest < m_window.count())
        return false;
    m_admitted[m_next] = now;
    m_next = (m_next + 1) % m_admitted.size();
    return true;
}

} // namespace halyard::engine
