#pragma once

#include <QString>

namespace mossgrove {

struct TRDataKey;

// Puts the intermediate rule's logo on a saved picture. Result codes: 0 done or
// nothing to do, 1 settings incomplete, 2 picture missing, 3 logo missing, 4 picture
// unreadable, 5 logo unreadable, 6 marking or saving failed (the picture is then left
// exactly as it was). A relative logo path is taken from the program folder.
int ApplyWatermark(const TRDataKey& key, const QString& picture, const QString& programFolder = {});

// The work-log warning for a result code, empty for 0.
QString WatermarkWarning(int result);

} // namespace mossgrove
