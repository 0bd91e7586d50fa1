#pragma once

#include <QString>

namespace mossgrove {

// HTML as UBB code for forum targets: a fixed chain of pattern passes plus a pairing
// routine that converts nested inline elements from the inside out. What HTML is left
// at the end is dropped; a text without any tag comes back unchanged.
QString HtmlToUbb(const QString& html);

namespace ubb {
// Exposed for tests: the value of an attribute found by pattern (name anywhere in the
// options, so "align" also matches inside "valign") and by position ("size=").
QString OptionValueByPattern(const QString& name, const QString& options);
QString OptionValueByPosition(const QString& option, const QString& options);
} // namespace ubb

} // namespace mossgrove
