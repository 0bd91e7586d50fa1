#pragma once

#include <QString>

namespace mossgrove {

// Prints, per plan of the store, the articles waiting, those processes hold (host:pid,
// since when) and those published and failed. Reads only, so it runs beside workers of
// the same folder without the instance lock. False when the store could not be read.
bool PrintWorkStatus(const QString& storeAddress);

} // namespace mossgrove
