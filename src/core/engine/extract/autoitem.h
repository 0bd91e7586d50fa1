#pragma once

#include <QString>

namespace mossgrove {

// The rule text of a data item that is filled by extraction instead of a pattern. Before
// extraction existed this text, alone, was a fixed value with its tag deleted: an empty
// value, so no working rule holds it.
inline constexpr char16_t kAutoRule[] = u"<%auto%>";

// True when the rule, trimmed, is the extraction tag (ASCII letter case ignored).
bool IsAutoRule(const QString& rule);

// The value extraction gives an item of that name on that page: "标题" the headline,
// "正文" the body as HTML, "缩略图" the address of the body's first picture, an item named
// for the time (时间, 日期, date, time) or the author (作者, author) that, any other item the
// body as text. Empty when the page holds no article.
QString AutoItemValue(const QString& itemName, const QString& page);

} // namespace mossgrove
