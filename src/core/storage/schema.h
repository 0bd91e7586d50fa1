#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace mossgrove {

// The schema version this program writes and expects in base.softver.
inline constexpr const char* kSchemaVersion = "2.9";
// The product number a database of the current schema carries in base.productver.
inline constexpr int kDeliveredProductNumber = 20000;

// Creates the seven tables with their columns, defaults and indexes on an open,
// empty database, with the one base row and one group of each kind. Without its own
// transaction it runs inside the caller's.
bool CreateSchema(QSqlDatabase& db, QString* error, bool ownTransaction = true);

// Writes a fresh delivered database file. Refuses to touch an existing file, so a
// user's collected articles can never be replaced by an empty database.
bool CreateDeliveredDatabase(const QString& path, QString* error);

// --create-database: a fresh file as above, or the schema on a server's database that
// holds no tables yet (one that does is refused).
bool CreateStore(const QString& address, QString* error);

// The names of the schema's tables, in creation order.
QStringList SchemaTables();

// A column's name as the schema spells it (the server reports names in lower case).
QString SchemaColumnSpelling(const QString& table, const QString& column);

// base.softver of the open database; empty when the column or the row is missing.
QString ReadSchemaVersion(const QSqlDatabase& db);

// Whether the SQLite file at path opens and has no table base: a database, but not one
// of this program. The file is opened read-only as immutable, so nothing appears beside
// it; false when it cannot be opened.
bool OpensWithoutSettingsTable(const QString& path);

} // namespace mossgrove
