#pragma once

#include <functional>

namespace mossgrove {

// The program is single-threaded like a classic desktop program: work on the main
// thread keeps the windows, timers and the stop button alive by processing events
// while it waits.
void ProcessMessages();

// For long loops over large texts: processes events when the main thread has not done so
// for 10 ms or more, and costs a clock read otherwise. Does nothing on other threads.
void PumpIfDue();

// Waits ms milliseconds while processing events; returns early once stopRequested
// (when given) answers true.
void WaitWithMessages(int ms, const std::function<bool()>& stopRequested = {});

} // namespace mossgrove
