/*
 * Expands and advances the step counters <%s=...%> and the sub-loop <%l=...%> in list URL
 * patterns. Each argument is split into a flag and four integers, settled into a StepArgument, and
 * stepped with saturating arithmetic that stops at end. StepValue gives one value and rewrites its
 * argument with the next. AdvanceStepLabels pairs labels of the time-expanded and stored text by
 * position and writes advanced arguments back. PreviewStepExpansion walks copies to list many
 * lines.
 */
#include "rules/steplabels.h"

#include "rules/codepage.h"
#include "rules/labels.h"
#include "rules/matching.h"
#include "rules/textsearch.h"

#include <QStringList>
#include <limits>
#include <optional>

namespace mossgrove {

namespace {

constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();

const QString kStepPattern = QStringLiteral("<%s=(.*?)%>");
const QString kLoopPattern = QStringLiteral("<%l=(.*?)%>");

// The text is read as trimmed base 10: "007" gives 7, while an empty text or one with other
// characters gives nothing.
std::optional<qint64> readInt(const QString& text)
{
    bool ok = false;
    const qint64 v = TrimControl(text).toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

// Direction, clamped current value and width as the counter sees them.
void settle(StepArgument& a, const QString& startText, const QString& endText)
{
    // Counting down from 10 to 1 with current 20 clamps current to 10.
    a.up = a.start <= a.end;
    if (a.start == a.end)
        a.current = a.end;
    else if (a.up)
        a.current = std::clamp(a.current, a.start, a.end);
    else
        a.current = std::clamp(a.current, a.end, a.start);
    // The width is the shorter field as written: "001" and "100" give 3, while "1" and "100" give
    // 1.
    a.width = static_cast<int>(std::min(startText.size(), endText.size()));
}

qint64 saturatingStep(qint64 value, qint64 step, bool up)
{
    qint64 out = 0;
    // Overflow saturates in the direction of travel. A positive step added past the top gives kMax
    // and subtracted past the bottom gives kMin; a negative step turns these round.
    if (up ? __builtin_add_overflow(value, step, &out) : __builtin_sub_overflow(value, step, &out))
        return (up == (step > 0)) ? kMax : kMin;
    return out;
}

// The value after current when the counter does not wrap; never beyond end.
qint64 following(const StepArgument& a, qint64 current)
{
    const qint64 next = saturatingStep(current, a.step, a.up);
    if (a.up)
        return next > a.end ? a.end : next;
    return next < a.end ? a.end : next;
}

bool within(const StepArgument& a, qint64 v)
{
    return a.up ? (v >= a.start && v <= a.end) : (v <= a.start && v >= a.end);
}

void replaceFirst(QString& text, const QString& what, const QString& with)
{
    const qsizetype at = IndexOfNoCase(text, what);
    if (at >= 0)
        text.replace(at, what.size(), with);
}

struct Label
{
    QString text;     // the whole label
    QString argument; // what lies between = and %>
};

QList<Label> labelsOf(const QString& pattern, const QString& text, bool all)
{
    QList<Label> out;
    for (const QStringList& m : MatchAllGroups(pattern, text, all))
        out.append({m.at(0), m.at(1)});
    return out;
}

// Appends the sub-loop's values from first to its end, one line each, until limit lines.
void appendLoopLines(QString& out, int& count, int limit, const QString& line, const QString& loopLabel,
                     const StepArgument& loop, qint64 first)
{
    // count is shared with the caller, so limit bounds the total number of lines. The walk ends
    // where following returns the same value: going 1 to 3 by 1 writes 1, 2, 3.
    qint64 v = first;
    while (count < limit && within(loop, v)) {
        QString expanded = line;
        replaceFirst(expanded, loopLabel, ZeroPad(v, loop.width));
        out += expanded + QStringLiteral("\r\n");
        ++count;
        const qint64 next = following(loop, v);
        if (next == v)
            break;
        v = next;
    }
}

} // namespace

bool ParseStepArgument(const QString& argument, const Clock& clock, StepArgument& out)
{
    // Time labels are expanded before splitting, and SkipEmptyParts lets doubled commas collapse
    // into one.
    const QString arg = TrimControl(ExpandTimeLabels(argument, clock));
    if (arg.isEmpty())
        return false;
    const QStringList pieces = arg.split(u',', Qt::SkipEmptyParts);
    if (pieces.size() != 5)
        return false;
    StepArgument a;
    a.loop = TrimControl(pieces[0]) == QStringLiteral("loop");
    const auto start = readInt(pieces[1]);
    const auto end = readInt(pieces[2]);
    const auto step = readInt(pieces[3]);
    const auto current = readInt(pieces[4]);
    if (!start || !end || !step || !current)
        return false;
    a.start = *start;
    a.end = *end;
    a.step = *step;
    a.current = *current;
    settle(a, TrimControl(pieces[1]), TrimControl(pieces[2]));
    out = a;
    return true;
}

QString StepValue(QString& argument, bool forceLoop, const Clock& clock)
{
    const QString arg = TrimControl(argument);
    if (arg.isEmpty())
        return {};
    const QStringList pieces = arg.split(u',', Qt::SkipEmptyParts);
    if (pieces.size() != 5)
        return {};
    StepArgument a;
    a.loop = forceLoop || TrimControl(pieces[0]) == QStringLiteral("loop");
    QString texts[4];
    bool fromTime[4] = {};
    qint64* fields[4] = {&a.start, &a.end, &a.step, &a.current};
    // A field is first read as written. Only a field that is not a number gets its time labels
    // expanded, and it is marked as coming from the clock.
    for (int i = 0; i < 4; ++i) {
        texts[i] = TrimControl(pieces[i + 1]);
        auto v = readInt(texts[i]);
        if (!v) {
            texts[i] = TrimControl(ExpandTimeLabels(texts[i], clock));
            v = readInt(texts[i]);
            fromTime[i] = true;
        }
        if (!v)
            return {};
        *fields[i] = *v;
    }
    settle(a, texts[0], texts[1]);
    const QString value = ZeroPad(a.current, a.width);
    // At end a looping counter wraps and any other stays. "loop,01,10,1,10" gives "10" and stores
    // "01"; "noloop,1,3,1,3" gives "3" and keeps 3.
    const qint64 next = a.current == a.end ? (a.loop ? a.start : a.end) : following(a, a.current);
    // A current field that is a time label is recomputed from the clock at every use.
    if (!fromTime[3]) {
        // Start and end are kept as written, so time labels in them remain labels. A forced loop
        // is stored with the loop flag.
        argument = (a.loop ? QStringLiteral("loop,") : QStringLiteral("noloop,")) + TrimControl(pieces[1]) +
                   u',' + TrimControl(pieces[2]) + u',' + pieces[3] + u',' + ZeroPad(next, a.width);
    }
    return value;
}

QString AdvanceStepLabels(QString& labels, const Clock& clock)
{
    QString expanded = ExpandTimeLabels(labels, clock);
    if (!expanded.contains(QStringLiteral("<%s=")) && !expanded.contains(QStringLiteral("<%l=")))
        return expanded;
    const QList<Label> inExpanded = labelsOf(kStepPattern, expanded, true);
    const QList<Label> inLabels = labelsOf(kStepPattern, labels, true);
    const QList<Label> loops = labelsOf(kLoopPattern, labels, false);
    StepArgument loopArgument;
    const bool hasLoop = !loops.isEmpty() && ParseStepArgument(loops.first().argument, clock, loopArgument);
    const StepArgument* loop = hasLoop ? &loopArgument : nullptr;
    // Labels are paired by position, so differing counts give an empty result. The same happens
    // when the only label is a sub-loop that does not parse.
    if (inExpanded.size() != inLabels.size() || (!loop && inExpanded.isEmpty()))
        return {};

    // Without a sub-loop the step counters advance on every use; with one, only when the
    // sub-loop is about to wrap, so it runs through its range once per step value.
    const bool store = !loop || loop->current == loop->end;
    QString rewritten = labels;
    for (qsizetype i = 0; i < inLabels.size(); ++i) {
        QString argument = inLabels[i].argument;
        // The value comes from the stored argument, so StepValue evaluates its time-label fields.
        // ReplaceNoCase puts it at every occurrence of that label; without store the rewritten
        // argument is dropped.
        const QString value = StepValue(argument, false, clock);
        expanded = ReplaceNoCase(expanded, inExpanded[i].text, value);
        if (store)
            rewritten =
                ReplaceNoCase(rewritten, inLabels[i].text, BuildLabel(argument, QStringLiteral("step")));
    }
    if (loop) {
        QString argument = loops.first().argument;
        const QString value = StepValue(argument, true, clock);
        const QList<Label> loopInExpanded = labelsOf(kLoopPattern, expanded, false);
        if (!loopInExpanded.isEmpty())
            expanded = ReplaceNoCase(expanded, loopInExpanded.first().text, value);
        rewritten =
            ReplaceNoCase(rewritten, loops.first().text, BuildLabel(argument, QStringLiteral("steploop")));
    }
    labels = rewritten;
    return expanded;
}

QString PreviewStepExpansion(const QString& text, int lines, const Clock& clock)
{
    // Labels are looked up in the time-expanded text, and the first step label alone decides how
    // many rounds run.
    const int limit = std::min(lines, kMaxPreviewLines);
    const QString expanded = ExpandTimeLabels(text, clock);
    if (!expanded.contains(QStringLiteral("<%s=")) && !expanded.contains(QStringLiteral("<%l=")))
        return expanded;
    const QList<Label> steps = labelsOf(kStepPattern, expanded, true);
    const QList<Label> loops = labelsOf(kLoopPattern, expanded, false);
    StepArgument firstArgument;
    StepArgument loopArgument;
    const StepArgument* first =
        !steps.isEmpty() && ParseStepArgument(steps.first().argument, clock, firstArgument) ? &firstArgument
                                                                                            : nullptr;
    const StepArgument* loop =
        !loops.isEmpty() && ParseStepArgument(loops.first().argument, clock, loopArgument) ? &loopArgument
                                                                                           : nullptr;
    QString out;
    int count = 0;
    if (first) {
        QStringList others;
        for (qsizetype j = 1; j < steps.size(); ++j)
            others.append(steps[j].argument);
        qint64 current = first->current;
        bool firstRound = true;
        while (count < limit && within(*first, current)) {
            QString line = expanded;
            replaceFirst(line, steps.first().text, ZeroPad(current, first->width));
            for (qsizetype j = 1; j < steps.size(); ++j)
                replaceFirst(line, steps[j].text, StepValue(others[j - 1], false, clock));
            if (loop) {
                // The first round resumes the sub-loop at its current value; later rounds restart
                // it from start.
                appendLoopLines(out, count, limit, line, loops.first().text, *loop,
                                firstRound ? loop->current : loop->start);
            } else {
                out += line + QStringLiteral("\r\n");
                ++count;
            }
            const qint64 next = following(*first, current);
            if (next == current)
                break;
            current = next;
            firstRound = false;
        }
    } else if (steps.isEmpty() && loop) {
        // A sub-loop alone gives lines. A first step label that does not parse leaves out empty.
        appendLoopLines(out, count, limit, expanded, loops.first().text, *loop, loop->current);
    }
    return out;
}

} // namespace mossgrove
