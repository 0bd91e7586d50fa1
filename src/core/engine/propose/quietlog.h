#pragma once

#include "base/log.h"

namespace mossgrove::propose {

// The engine's log stays quiet while proposals are tried: every try would otherwise
// report its area, entries and items as a run does.
class QuietLog
{
public:
    QuietLog() : m_sink(InstalledLogSink()) { InstallLogSink(nullptr); }
    ~QuietLog() { InstallLogSink(m_sink); }
    QuietLog(const QuietLog&) = delete;
    QuietLog& operator=(const QuietLog&) = delete;

private:
    LogSink* m_sink;
};

} // namespace mossgrove::propose
