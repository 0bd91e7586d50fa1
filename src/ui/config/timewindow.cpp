/*
 * Converts a plan's time window between its stored autotime block and the TimeWindow the plan
 * editor shows. DecodeTimeWindow takes the block out with ExtractBlock and splits it on ';' into
 * start, end and a comma-framed day list. EncodeTimeWindow writes the same shape back.
 */
#include "config/timewindow.h"

#include "rules/blocks.h"

#include <QStringList>

namespace mossgrove {

namespace {

QTime parseTime(const QString& text, const QTime& fallback)
{
    const QString t = text.trimmed();
    // The formats are tried in order and the first valid one wins: "9:05" fails "H:mm:ss" and
    // matches "H:mm", while "9:05 PM" only matches "h:mm AP".
    for (const char* format : {"H:mm:ss", "H:mm", "HH:mm:ss", "HH:mm", "h:mm:ss AP", "h:mm AP"}) {
        const QTime time = QTime::fromString(t, QLatin1String(format));
        if (time.isValid())
            return time;
    }
    return fallback;
}

} // namespace

TimeWindow DecodeTimeWindow(const QString& stored, const QTime& now)
{
    TimeWindow window;
    const QStringList parts = ExtractBlock(QStringLiteral("autotime"), stored).trimmed().split(u';');
    // A missing or empty block splits into one part, so it takes this path as well.
    if (parts.size() != 3) {
        window.start = window.end = now;
        window.days.fill(true);
        return window;
    }
    window.start = parseTime(parts.at(0), now);
    window.end = parseTime(parts.at(1), now);
    for (int day = 0; day < 7; ++day)
        window.days[day] = parts.at(2).contains(QStringLiteral(",%1,").arg(day + 1));
    return window;
}

QString EncodeTimeWindow(const TimeWindow& window)
{
    const QLatin1String format(kTimeWindowFormat);
    // The day list opens with a comma so that the first day also reads as ",d,".
    QString text = window.start.toString(format) + u';' + window.end.toString(format) + QStringLiteral(";,");
    for (int day = 0; day < 7; ++day) {
        if (window.days[day])
            text += QString::number(day + 1) + u',';
    }
    return QStringLiteral("<@autotime@>") + text + QStringLiteral("<@/autotime@>");
}

} // namespace mossgrove
