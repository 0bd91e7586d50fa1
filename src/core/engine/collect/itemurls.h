#pragma once

#include "base/records.h"

#include <QString>

namespace mossgrove {

// Relative links in the HTML attributes named by rule.urlattr made absolute against the
// page URL; links with a scheme, drive paths and links holding an exception line of
// rule.ljxzlw stay as they are.
// narrowValue, when given, is ToNarrow(value), which a caller that has it saves making again.
QString FixAttributeUrls(const QString& pageUrl, const QString& value, const TRDataCj& rule,
                         const QByteArray* narrowValue = nullptr);

// A value holding one link per line: each relative line made absolute against the page
// URL; the lines are joined again with #-0-#.
QString FixItemUrls(const QString& pageUrl, const QString& exceptions, const QString& value);

} // namespace mossgrove
