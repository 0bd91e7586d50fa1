#include "base/clock.h"

#include <QElapsedTimer>

namespace mossgrove {

namespace {
class RealClock : public Clock
{
public:
    RealClock() { m_timer.start(); }
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    qint64 ticks() const override { return m_timer.elapsed(); }

private:
    QElapsedTimer m_timer;
};
} // namespace

Clock& SystemClock()
{
    static RealClock clock;
    return clock;
}

} // namespace mossgrove
