#pragma once

#include "storage/groups.h"

#include <QSqlDatabase>
#include <QString>

namespace mossgrove {

// Writing the groups of table glist and the rows grouped in them, as the editors' trees
// change them. Each returns false on failure with the database's message in *error (when
// given); a function that adds a row puts the id the database reports for it in *id.

bool InsertGroup(const QSqlDatabase& db, GroupKind kind, const QString& name, QString* id,
                 QString* error = nullptr);
bool RenameGroup(const QSqlDatabase& db, qint64 groupId, const QString& name, QString* error = nullptr);
bool DeleteGroup(const QSqlDatabase& db, qint64 groupId, QString* error = nullptr);

// A new row of the kind's table holding nothing but its name and group.
bool InsertGroupedRow(const QSqlDatabase& db, GroupKind kind, const QString& name, qint64 groupId,
                      QString* id, QString* error = nullptr);
// A copy of every column of a row but its id (the name too, until renamed).
bool CopyGroupedRow(const QSqlDatabase& db, GroupKind kind, qint64 sourceId, QString* id,
                    QString* error = nullptr);
bool RenameGroupedRow(const QSqlDatabase& db, GroupKind kind, qint64 rowId, const QString& name,
                      QString* error = nullptr);
bool MoveGroupedRow(const QSqlDatabase& db, GroupKind kind, qint64 rowId, qint64 groupId,
                    QString* error = nullptr);

// Remembers in the base row the row last selected in the kind's editor.
bool SaveLastSelectedRow(const QSqlDatabase& db, GroupKind kind, int rowId, QString* error = nullptr);

} // namespace mossgrove
