#pragma once

#include <QString>

namespace mossgrove {

// Start at logon through an XDG autostart entry in $XDG_CONFIG_HOME/autostart (by default
// ~/.config/autostart). Each program path has its own entry, so copies in different
// folders are registered independently.
QString AutostartEntryPath(const QString& programPath);

// Writes the entry (on) or removes it (off); false with *error set when the folder or
// the file cannot be written or removed. Removing an entry that does not exist succeeds.
bool SetStartAtLogon(const QString& programPath, bool on, QString* error = nullptr);

} // namespace mossgrove
