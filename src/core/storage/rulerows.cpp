/*
 * Runs single reads and writes of rule rows, plus counts over the whole store, each as one
 * statement with bound values where values occur. The fallible helpers return false with the
 * driver's message when a statement fails. When the statement succeeds but finds nothing, they
 * either return false with *error untouched or return true and report the absence through an
 * out-parameter, depending on the helper. countOf, used only by ReadStoreCounts, turns a failure
 * into -1 rather than 0.
 */
#include "storage/rulerows.h"

#include <QSqlError>
#include <QSqlQuery>

namespace mossgrove {

namespace {

bool failed(const QSqlQuery& q, QString* error)
{
    if (error)
        *error = q.lastError().text();
    return false;
}

int countOf(const QSqlDatabase& db, const QString& sql)
{
    QSqlQuery q(db);
    // -1 marks a failed count, which keeps it apart from a table that is really empty.
    return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
}

} // namespace

bool ReadCollectionRuleName(const QSqlDatabase& db, qint64 ruleId, QString* name, QString* error)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT name FROM rule_c WHERE id=:id"));
    q.bindValue(QStringLiteral(":id"), ruleId);
    if (!q.exec())
        return failed(q, error);
    // A missing rule returns false without touching *name or *error.
    if (!q.next())
        return false;
    *name = q.value(0).toString();
    return true;
}

bool SaveListAddresses(const QSqlDatabase& db, int ruleId, const QString& urllist, QString* error)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE rule_c SET Urllist=:Urllist WHERE id=:id"));
    q.bindValue(QStringLiteral(":Urllist"), urllist);
    q.bindValue(QStringLiteral(":id"), ruleId);
    // True on success; otherwise failed() fills *error and gives false.
    return q.exec() || failed(q, error);
}

bool ReadRuleExists(const QSqlDatabase& db, RuleKind kind, int ruleId, bool* exists, QString* error)
{
    QSqlQuery q(db);
    // The table name is one of three constants; the id is bound.
    q.prepare(QStringLiteral("SELECT 1 FROM %1 WHERE id = ?").arg(RuleTableName(kind)));
    q.addBindValue(ruleId);
    if (!q.exec())
        return failed(q, error);
    *exists = q.next();
    return true;
}

bool ReadTidyGroupColumns(const QSqlDatabase& db, int ruleId, bool* found, QString* names, QString* items,
                          QString* error)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT zhengliname, zhengliitem FROM rule_c WHERE id = ?"));
    q.addBindValue(ruleId);
    if (!q.exec())
        return failed(q, error);
    *found = q.next();
    if (*found) {
        *names = q.value(0).toString();
        *items = q.value(1).toString();
    }
    return true;
}

bool FindRuleGroup(const QSqlDatabase& db, const QString& type, int groupId, int* found, QString* error)
{
    QSqlQuery q(db);
    // For a nonzero groupId, the group must also be of this type. For example, id 7 belonging to
    // another type gives *found 0. With 0, the group with the lowest g_id of the type is used.
    if (groupId != 0) {
        q.prepare(QStringLiteral("SELECT g_id FROM glist WHERE g_id = ? AND g_type = ?"));
        q.addBindValue(groupId);
    } else {
        q.prepare(QStringLiteral("SELECT g_id FROM glist WHERE g_type = ? ORDER BY g_id LIMIT 1"));
    }
    // The type is bound last in both statements, matching its placeholder's position in each.
    q.addBindValue(type);
    if (!q.exec())
        return failed(q, error);
    *found = q.next() ? q.value(0).toInt() : 0;
    return true;
}

StoreCounts ReadStoreCounts(const QSqlDatabase& db)
{
    StoreCounts c;
    // Each count is its own query, so one failure leaves only that field at -1.
    c.plans = countOf(db, QStringLiteral("SELECT count(*) FROM plan"));
    c.collectionRules = countOf(db, QStringLiteral("SELECT count(*) FROM rule_c"));
    c.keyRules = countOf(db, QStringLiteral("SELECT count(*) FROM rule_key"));
    c.publishingRules = countOf(db, QStringLiteral("SELECT count(*) FROM rule_post"));
    // Pending means actionflag 0, the same test HasWaitingArticle uses.
    c.pendingArticles = countOf(db, QStringLiteral("SELECT count(*) FROM list WHERE actionflag=0"));
    return c;
}

} // namespace mossgrove
