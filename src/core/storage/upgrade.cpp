#include "storage/upgrade.h"

#include "storage/database.h"
#include "storage/schema.h"

namespace mossgrove {

bool UpgradeSchema(const QString& path, QString* error)
{
    Database db(QStringLiteral("mossgrove-upgrade"));
    if (!db.open(path, error))
        return false;
    const QString version = ReadSchemaVersion(db.handle());
    if (version == QLatin1String(kSchemaVersion))
        return true;
    if (error) {
        *error = QStringLiteral("schema version \"%1\" found, \"%2\" expected; converting older databases is not "
                                "supported yet")
                     .arg(version, QLatin1String(kSchemaVersion));
    }
    return false;
}

} // namespace mossgrove
