#pragma once

#include <QString>
#include <functional>

namespace mossgrove {

// The run flags and counters every stage and network operation consults. One instance
// is owned by the run (RunParts, made by BuildRun); the controller, stages, the HTTP client and the workers
// get a reference. Everything here is touched on the main thread only.
class RunState
{
public:
    bool stop = true;         // a stop was requested, or no stage runs
    bool busy = false;        // a stage or manual operation is in progress
    bool autoMode = false;    // automatic operation is on
    bool requestWait = false; // a request or worker job is being awaited
    bool timedOut = false;    // set by the watchdog; a request ending now counts as failed
    bool modalGuard = false;  // a configuration window is showing

    QString currentPlanId;
    int planInterval = 30; // seconds between articles of the current plan
    // A stage has loaded a plan, so planInterval is that plan's plandelay.
    bool planIntervalKnown = false;
    int watchdogCounter = 0;  // seconds since the last network event
    int idleCounter = 0;      // seconds idle in auto mode
    int tenSecondCounter = 0; // ticks since the last time-window check
    bool planTurnOver = false;
    int turnPublishCount = 0;
    int failedAccessCount = 0;
    int restartFailedAccesses = 0; // 0 = off
    int restartHours = 0;          // 0 = off
    qint64 restartStartTick = 0;

    // Called when a run ends or notices a stop, so a view can restore its cursor.
    std::function<void()> onRunEnded;

    void BeginRun()
    {
        stop = false;
        busy = true;
    }
    void EndRun()
    {
        stop = true;
        busy = false;
        if (onRunEnded)
            onRunEnded();
    }
    // True when a stop was requested; then the run is no longer busy.
    bool StopRequested()
    {
        if (!stop)
            return false;
        busy = false;
        if (onRunEnded)
            onRunEnded();
        return true;
    }
    void BeginRequestWait()
    {
        watchdogCounter = 0;
        requestWait = true;
        timedOut = false;
    }
    void EndRequestWait()
    {
        watchdogCounter = 0;
        requestWait = false;
        timedOut = false;
    }
    // Every network event proves the request is alive.
    void NetworkEvent() { watchdogCounter = 0; }
};

} // namespace mossgrove
