/*
 * Supplies the real Clock as a process-wide object built on first use, and points TZ at
 * /etc/localtime when the user set none and that file exists.
 */
#include "base/clock.h"

#include <QElapsedTimer>
#include <QFileInfo>

namespace mossgrove {

namespace {
class RealClock : public Clock
{
public:
    RealClock() { m_timer.start(); }
    QDateTime now() const override { return QDateTime::currentDateTime(); }
    // Milliseconds since SystemClock() was first called.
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

void PinLocalTimeZone()
{
    if (qEnvironmentVariableIsSet("TZ") || !QFileInfo::exists(QStringLiteral("/etc/localtime")))
        return;
    qputenv("TZ", ":/etc/localtime");
}

} // namespace mossgrove
