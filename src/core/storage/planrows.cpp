/*
 * Runs small SQL helpers over the plan and list tables; each one prepares a single statement with
 * bound values. The fallible helpers keep two outcomes apart: a failed statement returns false
 * with the driver's message, while a missing row returns false and leaves *error as it was.
 * Out-parameters are written only when a row was read. The helpers that return a list or a count
 * fold failure into an empty or zero result.
 */
#include "storage/planrows.h"

#include "storage/database.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>

namespace mossgrove {

namespace {

// Always returns false, so a caller can write `return q.exec() || failed(q, error)` and get true
// on success.
bool failed(const QSqlQuery& q, QString* error)
{
    if (error)
        *error = q.lastError().text();
    return false;
}

} // namespace

bool ReadPlanCollectionRule(const QSqlDatabase& db, qint64 planId, QVariant* rule, QString* error)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT rulecj FROM plan WHERE id=:id"));
    q.bindValue(QStringLiteral(":id"), planId);
    if (!q.exec())
        return failed(q, error);
    // No row means the plan is gone: false with *error untouched, so a caller can tell this from a
    // database error.
    if (!q.next())
        return false;
    *rule = q.value(0);
    return true;
}

QList<qint64> PlansUsingCollectionRule(const QSqlDatabase& db, qint64 ruleId)
{
    QList<qint64> plans;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT id FROM plan WHERE rulecj=:rule ORDER BY id"));
    q.bindValue(QStringLiteral(":rule"), ruleId);
    // A failing query gives an empty list, the same as a rule that no plan uses.
    if (q.exec()) {
        while (q.next())
            plans << q.value(0).toLongLong();
    }
    return plans;
}

bool DeletePlanArticles(const QSqlDatabase& db, qint64 planId, QString* error)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM list WHERE planid=:id"));
    q.bindValue(QStringLiteral(":id"), planId);
    return q.exec() || failed(q, error);
}

bool ReadWaitingArticles(const QSqlDatabase& db, qint64 planId, QString* planName, int* count, QString* error)
{
    QSqlQuery q(db);
    // The correlated subquery counts only articles with postflag 0. A plan with no such articles
    // gives 0, while a missing plan gives no row at all.
    q.prepare(QStringLiteral("SELECT p.name, (SELECT count(*) FROM list l WHERE l.planid=p.id AND "
                             "l.postflag=0) FROM plan p WHERE p.id=:id"));
    q.bindValue(QStringLiteral(":id"), planId);
    if (!q.exec())
        return failed(q, error);
    if (!q.next())
        return false;
    *planName = q.value(0).toString();
    *count = q.value(1).toInt();
    return true;
}

bool DeleteWaitingArticles(const QSqlDatabase& db, qint64 planId, int* deleted, QString* error)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM list WHERE postflag=0 AND planid=:planid"));
    q.bindValue(QStringLiteral(":planid"), planId);
    if (!q.exec())
        return failed(q, error);
    *deleted = q.numRowsAffected();
    return true;
}

bool ReadArticleFlags(const QSqlDatabase& db, qint64 articleId, bool* processed, int* errflag, QString* error)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT actionflag, errflag FROM list WHERE id=:id"));
    q.bindValue(QStringLiteral(":id"), articleId);
    if (!q.exec())
        return failed(q, error);
    if (!q.next())
        return false;
    *processed = ReadBool(q.value(0));
    *errflag = q.value(1).toInt();
    return true;
}

bool ReadPlanName(const QSqlDatabase& db, qint64 planId, QString* name, QString* error)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT name FROM plan WHERE id=:id"));
    q.bindValue(QStringLiteral(":id"), planId);
    if (!q.exec())
        return failed(q, error);
    if (!q.next())
        return false;
    *name = q.value(0).toString();
    return true;
}

bool HasWaitingArticle(const QSqlDatabase& db, qint64 planId, QString* error)
{
    QSqlQuery q(db);
    // This tests actionflag (not yet processed), whereas ReadWaitingArticles tests postflag. LIMIT
    // 1 is enough because only the presence of a row matters.
    q.prepare(QStringLiteral("SELECT id FROM list WHERE actionflag=0 AND planid=:p ORDER BY id LIMIT 1"));
    q.bindValue(QStringLiteral(":p"), planId);
    if (!q.exec())
        return failed(q, error);
    return q.next();
}

int CountPublishedOn(const QSqlDatabase& db, const QDate& day)
{
    QSqlQuery q(db);
    // The day is the half-open range from its midnight up to, but not including, the next
    // midnight, so an article posted exactly at the next midnight counts for the next day.
    // posttime is compared as text in kDateTimeFormat, so this matches time order only if that
    // format puts larger units first.
    q.prepare(QStringLiteral("SELECT count(*) FROM list WHERE postflag<>0 AND errflag<>1 "
                             "AND posttime>=:from AND posttime<:to"));
    q.bindValue(QStringLiteral(":from"),
                QDateTime(day, QTime(0, 0)).toString(QLatin1String(kDateTimeFormat)));
    q.bindValue(QStringLiteral(":to"),
                QDateTime(day.addDays(1), QTime(0, 0)).toString(QLatin1String(kDateTimeFormat)));
    // A failed query or a missing row both give 0, which cannot be told apart from a day with
    // nothing published.
    return q.exec() && q.next() ? q.value(0).toInt() : 0;
}

} // namespace mossgrove
