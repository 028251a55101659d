#pragma once

#include <QElapsedTimer>

namespace halyard {

// Whole milliseconds on a running clock, rounded down: every latency we show
// or store is measured this way.
inline qint64 elapsedMs(const QElapsedTimer &clock)
{
    return clock.nsecsElapsed() / 1000 / 1000;
}

} // namespace halyard
