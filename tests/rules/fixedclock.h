#pragma once

#include "base/clock.h"

namespace mossgrove::test {

// A clock stopped at one local date and time.
class FixedClock : public Clock
{
public:
    explicit FixedClock(QDateTime now) : m_now(std::move(now)) {}
    QDateTime now() const override { return m_now; }
    qint64 ticks() const override { return 0; }

private:
    QDateTime m_now;
};

} // namespace mossgrove::test
