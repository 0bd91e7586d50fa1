/*
 * Keeps the main thread's event loop running during long work. ProcessMessages processes events
 * and, on the main thread, stamps the time of the last pass. PumpIfDue reads that stamp to allow
 * at most one pass per 10 ms.
 */
#include "base/messagepump.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace mossgrove {

namespace {

constexpr qint64 kPumpIntervalMs = 10;

// When the main thread last processed events through this module.
QElapsedTimer& sinceLastPump()
{
    static QElapsedTimer timer;
    return timer;
}

bool onMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && app->thread() == QThread::currentThread();
}

} // namespace

void ProcessMessages()
{
    if (!QCoreApplication::instance())
        return;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (onMainThread())
        sinceLastPump().start();
}

void PumpIfDue()
{
    if (!onMainThread())
        return;
    const QElapsedTimer& timer = sinceLastPump();
    // An invalid timer means no pass has happened yet, so the first call always processes events.
    if (!timer.isValid() || timer.elapsed() >= kPumpIntervalMs)
        ProcessMessages();
}

void WaitWithMessages(int ms, const std::function<bool()>& stopRequested)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        if (stopRequested && stopRequested())
            return;
        ProcessMessages();
        // Sleeps 1 ms so the wait does not spin; the stop check runs before each pass.
        QThread::msleep(1);
    }
}

} // namespace mossgrove
