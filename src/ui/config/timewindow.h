#pragma once

#include <QString>
#include <QTime>
#include <array>

namespace mossgrove {

// A plan's weekly time window as the plan editor shows it; stored in plan.autotime as
// the block <@autotime@>start;end;,d,d,<@/autotime@> with days 1 (Sunday) to 7.
struct TimeWindow
{
    QTime start;
    QTime end;
    std::array<bool, 7> days{}; // [0] Sunday ... [6] Saturday
};

// A stored value that does not split into three parts gives now to now on every day;
// a part that is not a time gives now.
TimeWindow DecodeTimeWindow(const QString& stored, const QTime& now);
QString EncodeTimeWindow(const TimeWindow& window);

inline constexpr const char* kTimeWindowFormat = "HH:mm:ss";

} // namespace mossgrove
