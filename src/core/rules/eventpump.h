#pragma once

#include "base/messagepump.h"

#include <QElapsedTimer>

namespace mossgrove {

// Keeps the window responsive during a long matching loop. Pumping events costs far more
// than finding one match on a list page, so the loop pumps at most every few
// milliseconds instead of after every match: often enough for the stop button, cheap
// enough for a page with thousands of items.
class EventPump
{
public:
    EventPump() { m_timer.start(); }
    void tick()
    {
        if (m_timer.elapsed() >= kIntervalMs) {
            ProcessMessages();
            m_timer.restart();
        }
    }

private:
    static constexpr qint64 kIntervalMs = 10;
    QElapsedTimer m_timer;
};

} // namespace mossgrove
