#pragma once

#include "base/records.h"

#include <QString>

namespace mossgrove {

// Relative links in the HTML attributes named by rule.urlattr made absolute against the
// page URL; links with a scheme, drive paths and links holding an exception line of
// rule.ljxzlw stay as they are.
QString FixAttributeUrls(const QString& pageUrl, const QString& value, const TRDataCj& rule);

// A value holding one link per line: each relative line made absolute against the page
// URL; the lines are joined again with #-0-#.
QString FixItemUrls(const QString& pageUrl, const QString& exceptions, const QString& value);

} // namespace mossgrove
