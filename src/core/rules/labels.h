#pragma once

#include <QDateTime>
#include <QString>

namespace mossgrove {

class Clock;

// Every <[time=format]> replaced by the given local time in its format. All labels of one
// call show the same instant. Tokens are read from the format in one pass, left to right,
// so the text a token produces is never read again (a weekday name keeps its letters).
QString ExpandTimeLabels(const QString& text, const QDateTime& now);
QString ExpandTimeLabels(const QString& text, const Clock& clock);

// Every <%r=choices%> replaced by a random pick: one of its comma-separated items, then
// within an item a-b a number or a letter of that range. Identical labels are decided
// independently.
QString ExpandRandomLabels(const QString& text);

// Inclusive, in either order; lo when equal.
qint64 RandomBetween(qint64 lo, qint64 hi);

// Decimal text of value, padded with zeros (after a minus sign) to width characters,
// adding at most 20 zeros.
QString ZeroPad(qint64 value, int width);

// Label text of a kind for an argument (data, time, noeq, varnoin, random, randompos,
// step, steploop); empty for an empty argument or an unknown kind.
QString BuildLabel(const QString& argument, const QString& kind);

// The first misuse of tags in a text, as the editors check it before accepting the text.
struct TPosMsg
{
    int pos = 0; // 1-based in UTF-16 units, 0 when the text is fine
    int len = 0;
    QString msg;
};

// mode 0: analysis rules, list URLs, pagination rules; 1: a tidy find text;
// 2: publishing parameter values; 3: list URL patterns.
TPosMsg CheckLabelUsage(const QString& text, int mode);

} // namespace mossgrove
