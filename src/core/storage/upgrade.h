#pragma once

#include <QString>

namespace mossgrove {

// Brings the database at path to the current schema version. Older databases are
// not converted yet: anything but the current version fails with *error telling the
// version found, and the file is left untouched.
bool UpgradeSchema(const QString& path, QString* error);

} // namespace mossgrove
