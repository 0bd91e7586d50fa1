#pragma once

#include <QString>

namespace mossgrove {

// Compares two dotted version texts part by part (four parts, missing ones "0"),
// numerically when both parts are numbers; when a part is not a number the whole texts
// are compared byte-wise. Returns -1, 0 or +1. "2.5" equals "2.5.0", "2.4.12" is newer
// than "2.4.5", and every version is newer than an empty text.
int CompareVersions(const QString& a, const QString& b);

} // namespace mossgrove
