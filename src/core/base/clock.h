#pragma once

#include <QDateTime>

namespace mossgrove {

// Time for everything that depends on the day and hour (quotas, time windows, restart
// timing, date folders), so tests can set it.
class Clock
{
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;
    // Monotonic milliseconds, for intervals.
    virtual qint64 ticks() const = 0;
};

// The real clock.
Clock& SystemClock();

} // namespace mossgrove
