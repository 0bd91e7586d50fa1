#pragma once

#include "storage/groups.h"

#include <QSqlDatabase>
#include <QString>

namespace mossgrove {

// Writing the groups of table glist and the rows grouped in them, as the editors' trees
// change them. Functions that add a row return its id, empty on failure; the others
// return false on failure. Either way *error (when given) gets the database's message.

QString InsertGroup(const QSqlDatabase& db, GroupKind kind, const QString& name, QString* error = nullptr);
bool RenameGroup(const QSqlDatabase& db, qint64 groupId, const QString& name, QString* error = nullptr);
bool DeleteGroup(const QSqlDatabase& db, qint64 groupId, QString* error = nullptr);

// A new row of the kind's table holding nothing but its name and group.
QString InsertGroupedRow(const QSqlDatabase& db, GroupKind kind, const QString& name, qint64 groupId,
                         QString* error = nullptr);
// A copy of every column of a row but its id (the name too, until renamed).
QString CopyGroupedRow(const QSqlDatabase& db, GroupKind kind, qint64 sourceId, QString* error = nullptr);
bool RenameGroupedRow(const QSqlDatabase& db, GroupKind kind, qint64 rowId, const QString& name,
                      QString* error = nullptr);
bool MoveGroupedRow(const QSqlDatabase& db, GroupKind kind, qint64 rowId, qint64 groupId,
                    QString* error = nullptr);

// Remembers in the base row the row last selected in the kind's editor.
bool SaveLastSelectedRow(const QSqlDatabase& db, GroupKind kind, int rowId, QString* error = nullptr);

} // namespace mossgrove
