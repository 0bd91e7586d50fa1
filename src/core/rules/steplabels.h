#pragma once

#include <QString>

namespace mossgrove {

class Clock;

// The fields of a step label <%s=flag,start,end,step,current%> (and of the sub-loop
// <%l=...%>). The counter counts up when start < end, down when start > end, and stays
// at end when they are equal.
struct StepArgument
{
    bool loop = false;
    bool up = true;
    int width = 0;
    qint64 start = 0;
    qint64 end = 0;
    qint64 step = 0;
    qint64 current = 0; // pulled into the range
};

// False when the argument does not hold five readable fields.
bool ParseStepArgument(const QString& argument, const Clock& clock, StepArgument& out);

// The counter's next value as text; argument is rewritten with the following current
// value unless the current field is a time label. The arithmetic saturates, so a huge
// step or range never wraps around.
// An argument without five readable fields yields an empty value and stays as it was.
QString StepValue(QString& argument, bool forceLoop, const Clock& clock);

// The expansion used each time a list URL pattern is used: step labels give their
// values, and labels is rewritten with the advanced counters for the caller to store.
// Empty when the labels cannot be expanded.
QString AdvanceStepLabels(QString& labels, const Clock& clock);

// Up to lines expansions of a pattern (each followed by CR LF), for the editors' test
// windows; nothing advances. Lines are capped at kMaxPreviewLines.
inline constexpr int kMaxPreviewLines = 100000;
QString PreviewStepExpansion(const QString& text, int lines, const Clock& clock);

} // namespace mossgrove
