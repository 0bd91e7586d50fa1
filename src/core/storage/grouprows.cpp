/*
 * Writes the groups of table glist and the rows grouped under them, one prepared statement per
 * function. Values are always bound, while table and column names are spliced in from KindInfo.
 * Three local helpers turn a statement's outcome into the shared result: false plus the database's
 * message for failures, and, for inserts, the new row's id read back through SqlDialect on the
 * same connection straight after the statement ran.
 */
#include "storage/grouprows.h"

#include "storage/dialect.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>

namespace mossgrove {

namespace {

// Always returns false, so a caller can return its result directly; the message is copied only
// when an error pointer was given.
bool failed(const QSqlQuery& q, QString* error)
{
    if (error)
        *error = q.lastError().text();
    return false;
}

// The id is asked for right after exec on the same connection, so it belongs to this insert; it is
// handed back as text (42 becomes "42"), and *id is left untouched when exec fails.
bool insert(const QSqlDatabase& db, QSqlQuery& q, QString* id, QString* error)
{
    if (!q.exec())
        return failed(q, error);
    *id = SqlDialect::of(db).insertedId(db, q).toString();
    return true;
}

bool run(QSqlQuery& q, QString* error)
{
    // Short-circuit: on success exec's true is returned and *error is never touched; otherwise
    // failed supplies false.
    return q.exec() || failed(q, error);
}

} // namespace

// The table and column names below come from KindInfo, four constants; values are bound.

bool InsertGroup(const QSqlDatabase& db, GroupKind kind, const QString& name, QString* id, QString* error)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO glist (g_name, g_type) VALUES (:name, :type)"));
    q.bindValue(QStringLiteral(":name"), name);
    q.bindValue(QStringLiteral(":type"), KindInfo(kind).type);
    return insert(db, q, id, error);
}

bool RenameGroup(const QSqlDatabase& db, qint64 groupId, const QString& name, QString* error)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE glist SET g_name=:name WHERE g_id=:id"));
    q.bindValue(QStringLiteral(":name"), name);
    q.bindValue(QStringLiteral(":id"), groupId);
    return run(q, error);
}

bool DeleteGroup(const QSqlDatabase& db, qint64 groupId, QString* error)
{
    QSqlQuery q(db);
    // Only the glist row goes; rows that pointed to the group keep its g_id until MoveOrphanRows
    // moves them into the kind's highest-id group.
    q.prepare(QStringLiteral("DELETE FROM glist WHERE g_id=:id"));
    q.bindValue(QStringLiteral(":id"), groupId);
    return run(q, error);
}

bool InsertGroupedRow(const QSqlDatabase& db, GroupKind kind, const QString& name, qint64 groupId,
                      QString* id, QString* error)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO %1 (name, g_id) VALUES (:name, :gid)").arg(KindInfo(kind).table));
    q.bindValue(QStringLiteral(":name"), name);
    q.bindValue(QStringLiteral(":gid"), groupId);
    return insert(db, q, id, error);
}

bool CopyGroupedRow(const QSqlDatabase& db, GroupKind kind, qint64 sourceId, QString* id, QString* error)
{
    const QString table = KindInfo(kind).table;
    // Every column but the id, as the table has them now.
    const QSqlRecord record = db.record(table);
    QStringList columns;
    for (int i = 0; i < record.count(); ++i) {
        if (record.fieldName(i).compare(QStringLiteral("id"), Qt::CaseInsensitive) != 0)
            columns << record.fieldName(i);
    }
    const QString list = columns.join(u',');
    QSqlQuery q(db);
    // %1 and %2 are each used twice; for a table with columns name and g_id the statement reads
    // INSERT INTO t (name,g_id) SELECT name,g_id FROM t WHERE id=:id.
    q.prepare(QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %1 WHERE id=:id").arg(table, list));
    q.bindValue(QStringLiteral(":id"), sourceId);
    return insert(db, q, id, error);
}

bool RenameGroupedRow(const QSqlDatabase& db, GroupKind kind, qint64 rowId, const QString& name,
                      QString* error)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE %1 SET name=:name WHERE id=:id").arg(KindInfo(kind).table));
    q.bindValue(QStringLiteral(":name"), name);
    q.bindValue(QStringLiteral(":id"), rowId);
    return run(q, error);
}

bool MoveGroupedRow(const QSqlDatabase& db, GroupKind kind, qint64 rowId, qint64 groupId, QString* error)
{
    QSqlQuery q(db);
    // Only g_id changes; the statement does not check that the target group exists or is of this
    // kind.
    q.prepare(QStringLiteral("UPDATE %1 SET g_id=:gid WHERE id=:id").arg(KindInfo(kind).table));
    q.bindValue(QStringLiteral(":gid"), groupId);
    q.bindValue(QStringLiteral(":id"), rowId);
    return run(q, error);
}

bool SaveLastSelectedRow(const QSqlDatabase& db, GroupKind kind, int rowId, QString* error)
{
    const QString column = KindInfo(kind).recColumn;
    QSqlQuery q(db);
    // The placeholder is named after the column, for example UPDATE base SET recplan=:recplan;
    // with no WHERE clause, every row of base receives the value.
    q.prepare(QStringLiteral("UPDATE base SET %1=:%1").arg(column));
    q.bindValue(QLatin1Char(':') + column, rowId);
    return run(q, error);
}

} // namespace mossgrove
