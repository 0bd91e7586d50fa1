/*
 * Keeps the main thread responsive during waits. Events are processed only when an application
 * object exists, and a wait pumps them between 1 ms sleeps until the time runs out or a stop is
 * asked for.
 */
#include "run/messagepump.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

namespace mossgrove {

void ProcessMessages()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void WaitWithMessages(int ms, const std::function<bool()>& stopRequested)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        if (stopRequested && stopRequested())
            return;
        ProcessMessages();
        QThread::msleep(1);
    }
}

} // namespace mossgrove
