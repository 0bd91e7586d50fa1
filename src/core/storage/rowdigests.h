#pragma once

#include <QByteArray>
#include <QSqlDatabase>

namespace mossgrove {

// On a server store: a text that changes whenever the plan's row, or the row of any of its
// three rules, changes: a digest of each row as the server holds it now, made by the
// server in one round trip. What was made from those rows can then be kept from one
// article to the next instead of reading four rows again. Empty on an SQLite store (the
// rows cost no round trip there), for a plan that is not stored, and when the statement
// fails; the rows are then read as usual. The digest names the store too.
QByteArray PlanRowsDigest(const QSqlDatabase& db, qlonglong planId);

// The same for the program's settings: the row of base, and which plans have a time
// window. Empty on SQLite, on failure, and unless base holds exactly one row.
QByteArray SettingsRowsDigest(const QSqlDatabase& db);

} // namespace mossgrove
