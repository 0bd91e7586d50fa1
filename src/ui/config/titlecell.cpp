#include "config/titlecell.h"

#include "rules/showntext.h"

namespace mossgrove {

namespace {

// More than any cell shows; eliding a 100 KB title on every paint is wasted work.
constexpr qsizetype kCellCharacters = 500;

} // namespace

QVariant TitleCellData(const QString& stored, int role)
{
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    const QString shown = ShownTitle(stored);
    if (role == Qt::ToolTipRole) {
        if (shown.isEmpty())
            return {};
        // Rich text makes the tooltip wrap; the title itself stays plain text.
        return QStringLiteral("<p style=\"white-space:pre-wrap\">") + shown.toHtmlEscaped() +
               QStringLiteral("</p>");
    }
    if (shown.size() <= kCellCharacters)
        return shown;
    const qsizetype cut =
        shown.at(kCellCharacters - 1).isHighSurrogate() ? kCellCharacters - 1 : kCellCharacters;
    return shown.left(cut) + QChar(0x2026);
}

} // namespace mossgrove
