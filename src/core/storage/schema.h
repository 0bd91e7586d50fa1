#pragma once

#include <QSqlDatabase>
#include <QString>

namespace mossgrove {

// The schema version this program writes and expects in base.softver.
inline constexpr const char* kSchemaVersion = "2.7";
// The product number a database of the current schema carries in base.productver.
inline constexpr int kDeliveredProductNumber = 20000;

// Creates the seven tables with their columns, defaults and indexes on an open,
// empty database, with the one base row and one group of each kind.
bool CreateSchema(QSqlDatabase& db, QString* error);

// Writes a fresh delivered database file. Refuses to touch an existing file, so a
// user's collected articles can never be replaced by an empty database.
bool CreateDeliveredDatabase(const QString& path, QString* error);

// base.softver of the open database; empty when the column or the row is missing.
QString ReadSchemaVersion(const QSqlDatabase& db);

} // namespace mossgrove
