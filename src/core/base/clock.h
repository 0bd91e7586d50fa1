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

// Called first in main(), before any thread starts: while TZ is unset the C library looks at
// /etc/localtime again (a stat) on every local-time conversion, and every time stamp of the
// work log is one; naming that same file in TZ lets the library keep what it read. A change
// of the system's time zone is then seen at the next start. A TZ the user set is kept.
void PinLocalTimeZone();

} // namespace mossgrove
