#pragma once

#include <QVariant>

namespace mossgrove {

// What a list's title cell gives for a role: the shown form of the stored title
// (ShownTitle) as its text, cut to what a cell can show, and the shown title as a tooltip
// that wraps instead of running off the screen (whole up to about a screenful; beyond
// that its length is given). Other roles give nothing.
QVariant TitleCellData(const QString& stored, int role);

} // namespace mossgrove
