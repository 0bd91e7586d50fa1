#include "config/titlecell.h"

#include "rules/showntext.h"

namespace mossgrove {

namespace {

// More than any cell shows; eliding a 100 KB title on every paint is wasted work.
constexpr qsizetype kCellCharacters = 500;
// About a screenful of text in a tooltip.
constexpr qsizetype kTipCharacters = 2000;
// The longest run without a break point in a tooltip.
constexpr qsizetype kTipChunk = 60;

} // namespace

QVariant TitleCellData(const QString& stored, int role)
{
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    const QString shown = ShownTitle(stored);
    if (role == Qt::ToolTipRole) {
        if (shown.isEmpty())
            return {};
        // Rich text makes the tooltip wrap; the title itself stays plain text. A run with
        // no place to break (a long word, a URL) gets invisible break points, or the
        // tooltip would still run off the screen.
        // A tooltip taller than the screen shows neither end: past a screenful the
        // length is said instead.
        const qsizetype tipLength = shown.size() <= kTipCharacters                   ? shown.size()
                                    : shown.at(kTipCharacters - 1).isHighSurrogate() ? kTipCharacters - 1
                                                                                     : kTipCharacters;
        QString breakable;
        breakable.reserve(tipLength + tipLength / kTipChunk + 1);
        qsizetype sinceBreak = 0;
        for (qsizetype i = 0; i < tipLength; ++i) {
            const QChar ch = shown.at(i);
            breakable += ch;
            sinceBreak = ch.isSpace() ? 0 : sinceBreak + 1;
            if (sinceBreak >= kTipChunk && !ch.isHighSurrogate()) {
                breakable += QChar(0x200B);
                sinceBreak = 0;
            }
        }
        if (tipLength < shown.size())
            breakable += QStringLiteral("……（共%1字）").arg(shown.size());
        return QStringLiteral("<p style=\"white-space:pre-wrap\">") + breakable.toHtmlEscaped() +
               QStringLiteral("</p>");
    }
    if (shown.size() <= kCellCharacters)
        return shown;
    const qsizetype cut =
        shown.at(kCellCharacters - 1).isHighSurrogate() ? kCellCharacters - 1 : kCellCharacters;
    return shown.left(cut) + QChar(0x2026);
}

} // namespace mossgrove
