#pragma once

#include <functional>

namespace mossgrove {

// The program is single-threaded like a classic desktop program: work on the main
// thread keeps the windows, timers and the stop button alive by processing events
// while it waits.
void ProcessMessages();

// Waits ms milliseconds while processing events; returns early once stopRequested
// (when given) answers true.
void WaitWithMessages(int ms, const std::function<bool()>& stopRequested = {});

} // namespace mossgrove
