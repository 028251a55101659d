#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <vector>

namespace halyard::engine {

// How often the engine may speak on the bus. Every listener on the system bus
// wakes for every signal, and a lookup storm must not become a bus storm.
// Tests shorten the times; production never changes them.
struct SignalLimits {
    std::chrono::milliseconds countersInterval{500};
    // At most `blockedBudget` Blocked signals in any `blockedWindow`; the
    // rest are dropped (the counters still count them).
    int blockedBudget = 20;
    std::chrono::milliseconds blockedWindow{1000};
};

// Passes the blocked counters on at most once per interval. The first change
// after a quiet interval goes out at once; changes during the interval are
// folded into one delivery at its end, with the latest values, so the last
// values always arrive.
class CountersThrottle : public QObject {
    Q_OBJECT
public:
    explicit CountersThrottle(std::chrono::milliseconds interval, QObject *parent = nullptr);

    void offer(quint64 trackersBlocked, quint64 threatsBlocked);

signals:
    void deliver(quint64 trackersBlocked, quint64 threatsBlocked);

private:
    void send();

    QTimer m_quiet;
    bool m_waiting = false;
    bool m_sentAny = false;
    quint64 m_trackers = 0;
    quint64 m_threats = 0;
    quint64 m_sentTrackers = 0;
    quint64 m_sentThreats = 0;
};

// Admits at most `budget` events in any span of `window`: a sliding window
// over the times of the last `budget` admitted events.
class EventBudget {
public:
    EventBudget(int budget, std::chrono::milliseconds window);

    bool admit();

private:
    std::chrono::milliseconds m_window;
    QElapsedTimer m_clock;
    std::vector<qint64> m_admitted; // ring of admission times (ms on m_clock)
    size_t m_next = 0;
};

} // namespace halyard::engine
