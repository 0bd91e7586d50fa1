#pragma once

#include <QString>

namespace mossgrove {

// Copies every table of one store into another (an SQLite file or a postgresql://
// address each), in one transaction of the target: either all rows arrive or none.
// The target may be missing (a file that does not exist, a server database without
// tables; its schema is created in the same transaction) or freshly created; a target
// holding plans, rules or articles is refused. The source must be at the current
// schema version (starting the program once upgrades it). Ids are kept, so the plans'
// references to their rules and the articles' to their plans stay valid.
bool CopyStore(const QString& from, const QString& to, QString* error);

} // namespace mossgrove
