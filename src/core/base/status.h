#pragma once

#include <QString>

namespace mossgrove {

// Where the network clients report their state text and progress: the status bar and
// its progress bar in the window, nothing (or a terse line) on the console.
class StatusSink
{
public:
    virtual ~StatusSink() = default;
    virtual void setStatusText(const QString& text) = 0;
    virtual void setProgress(int percent) = 0; // 0..100
};

// Installs the one sink (nullptr: reports are dropped). Not owned.
void InstallStatusSink(StatusSink* sink);

// Reports from worker threads are queued to the main thread.
void SetNetworkStatus(const QString& text);
void SetNetworkProgress(int percent);
// The last progress value set, for "progress + 1" style updates.
int NetworkProgress();

} // namespace mossgrove
