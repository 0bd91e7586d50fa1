/*
 * Builds and runs the SQL behind the article list windows over table list. The filter functions
 * return a WHERE clause plus named values. The page functions wrap that clause in a SELECT of the
 * given columns, ordered by id. RunListQuery and CountListRows prepare the text and bind the
 * values. The row statement and the batch clearer prepare once when constructed and rebind only
 * the id or the posted flag on each run.
 */
#include "storage/articlelist.h"

#include "storage/dialect.h"

#include <QSqlError>

namespace mossgrove {

namespace {

QString selectFrom(const QString& columns, const QString& where)
{
    return QStringLiteral("SELECT ") + columns + QStringLiteral(" FROM list") + where;
}

// Delete has no assignments: the constructor prepares a DELETE for it, so the empty string
// returned here never reaches an UPDATE.
QString assignmentsOf(ListRowAction action)
{
    switch (action) {
    case ListRowAction::MarkProcessed:
        return QStringLiteral("actionflag=1");
    case ListRowAction::MarkPosted:
        return QStringLiteral("postflag=1, actionflag=1");
    case ListRowAction::CollectAgain:
        return QStringLiteral("actionflag=0");
    case ListRowAction::PublishAgain:
        return QStringLiteral("postflag=0, actionflag=0");
    case ListRowAction::Delete:
        break;
    }
    return {};
}

} // namespace

ListFilter UnpublishedArticles(ListState state, const QVariant& plan, const QVariant& errflag,
                               bool sensitiveOnly)
{
    // The filter starts from postflag=0 so each later condition can just append " AND ...";
    // ListState::Any adds no actionflag condition.
    ListFilter f{QStringLiteral(" WHERE postflag=0"), {}};
    if (state == ListState::Pending)
        f.where += QStringLiteral(" AND actionflag=0");
    else if (state == ListState::Processed)
        f.where += QStringLiteral(" AND actionflag=1");
    // A default-constructed QVariant means no plan restriction; a valid one is bound as :planid,
    // never pasted into the text.
    if (plan.isValid()) {
        f.where += QStringLiteral(" AND planid=:planid");
        f.values.insert(QStringLiteral(":planid"), plan);
    }
    if (errflag.isValid()) {
        f.where += QStringLiteral(" AND errflag=:errflag");
        f.values.insert(QStringLiteral(":errflag"), errflag);
    }
    if (sensitiveOnly)
        f.where += QStringLiteral(" AND chkflag=1");
    // Ends in a space like the other filters; the page statements append their own " ORDER BY" or
    // " AND id..." after it.
    f.where += u' ';
    return f;
}

ListFilter PublishedArticles(const QVariant& plan)
{
    if (!plan.isValid())
        return {QStringLiteral(" WHERE postflag=1 "), {}};
    return {QStringLiteral(" WHERE postflag=1 AND planid=:planid "), {{QStringLiteral(":planid"), plan}}};
}

ListFilter PublishedBetween(const QVariant& plan, const QDate& from, const QDate& to)
{
    // posttime is stored as "yyyy-MM-dd HH:mm:ss": comparing its day takes whole days.
    ListFilter f{QStringLiteral(" WHERE postflag=1"), {}};
    if (plan.isValid()) {
        f.where += QStringLiteral(" AND planid=:planid");
        f.values.insert(QStringLiteral(":planid"), plan);
    }
    // Only the day part of posttime is compared with the ISO day strings, so a row posted late on
    // the to day still matches.
    f.where += QStringLiteral(" AND date(posttime)>=:fromday AND date(posttime)<=:today ");
    f.values.insert(QStringLiteral(":fromday"), from.toString(Qt::ISODate));
    f.values.insert(QStringLiteral(":today"), to.toString(Qt::ISODate));
    return f;
}

ListFilter PublishedWithTitle(const QSqlDatabase& db, const QString& words)
{
    if (words.isEmpty())
        return {QStringLiteral(" WHERE postflag=1 "), {}};
    // The dialect supplies the store's substring-position expression. Both sides are lowercased,
    // and a position above 0 means the words occur in the title.
    const QString found = SqlDialect::of(db).containsExpression(QStringLiteral("lower(title)"),
                                                                QStringLiteral("lower(:words)"));
    return {QStringLiteral(" WHERE postflag=1 AND %1>0 ").arg(found), {{QStringLiteral(":words"), words}}};
}

QString ListFirstPageSql(const QString& columns, const QString& where, int pageSize)
{
    // pageSize is formatted into the text as the LIMIT, not bound.
    return selectFrom(columns, where) + QStringLiteral(" ORDER BY id DESC LIMIT %1").arg(pageSize);
}

QString ListAllRowsSql(const QString& columns, const QString& where)
{
    return selectFrom(columns, where) + QStringLiteral(" ORDER BY id DESC");
}

QString ListPageAfterSql(const QString& columns, const QString& where, int pageSize)
{
    // Keyset paging: :lastid is the smallest id shown. With ids 100..81 shown and pageSize 20, the
    // next rows are the 20 highest ids below 81.
    return selectFrom(columns, where) +
           QStringLiteral(" AND id<:lastid ORDER BY id DESC LIMIT %1").arg(pageSize);
}

// With first shown id 61 and pageSize 20, the inner query takes the 20 lowest ids above 61 in
// ascending order, and the outer query returns them descending.
QString ListPageBeforeSql(const QString& columns, const QString& where, int pageSize)
{
    // The oldest rows after the first shown one, then turned round to newest first.
    return QStringLiteral("SELECT * FROM (") + selectFrom(columns, where) +
           QStringLiteral(" AND id>:firstid ORDER BY id LIMIT %1) AS page ORDER BY id DESC").arg(pageSize);
}

QString ListLastPageSql(const QString& columns, const QString& where, int rows)
{
    // With rows 5 and ids 1..100 under the filter, the inner query takes 1..5 and the result reads
    // 5,4,3,2,1.
    return QStringLiteral("SELECT * FROM (") + selectFrom(columns, where) +
           QStringLiteral(" ORDER BY id LIMIT %1) AS page ORDER BY id DESC").arg(rows);
}

bool RunListQuery(QSqlQuery& q, const QString& sql, const QVariantMap& values, QString* error)
{
    q.prepare(sql);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        q.bindValue(it.key(), it.value());
    if (q.exec())
        return true;
    // error is written only on failure and only when a pointer is given.
    if (error)
        *error = q.lastError().text();
    return false;
}

int CountListRows(const QSqlDatabase& db, const ListFilter& filter)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT count(*) FROM list") + filter.where);
    for (auto it = filter.values.cbegin(); it != filter.values.cend(); ++it)
        q.bindValue(it.key(), it.value());
    // A failed prepare or exec and an empty result all give 0, so a caller cannot tell an error
    // from an empty filter.
    return q.exec() && q.next() ? q.value(0).toInt() : 0;
}

QList<PlanOption> PlanOptions(const QSqlDatabase& db)
{
    QList<PlanOption> plans;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // If the query fails, the caller gets an empty list rather than an error.
    if (q.exec(QStringLiteral("SELECT id, name FROM plan ORDER BY sn, id"))) {
        while (q.next())
            plans.append({q.value(0), q.value(1).toString()});
    }
    return plans;
}

ListRowStatement::ListRowStatement(const QSqlDatabase& db, ListRowAction action) : m_query(db)
{
    // Prepared once here; run() only rebinds :id, so one statement serves every selected row.
    if (action == ListRowAction::Delete)
        m_query.prepare(QStringLiteral("DELETE FROM list WHERE id=:id"));
    else
        m_query.prepare(QStringLiteral("UPDATE list SET ") + assignmentsOf(action) +
                        QStringLiteral(" WHERE id=:id"));
}

bool ListRowStatement::run(qint64 id, QString* error)
{
    m_query.bindValue(QStringLiteral(":id"), id);
    if (m_query.exec())
        return true;
    if (error)
        *error = m_query.lastError().text();
    return false;
}

ListClearer::ListClearer(const QSqlDatabase& db, bool published, int batch)
    : m_query(db), m_published(published)
{
    // The subquery picks at most batch ids of one part, so each exec deletes a bounded number of
    // rows; calling next repeatedly empties the part.
    m_query.prepare(
        QStringLiteral("DELETE FROM list WHERE id IN (SELECT id FROM list WHERE postflag=:posted LIMIT %1)")
            .arg(batch));
}

bool ListClearer::next(int* deleted, QString* error)
{
    m_query.bindValue(QStringLiteral(":posted"), m_published ? 1 : 0);
    if (!m_query.exec()) {
        if (error)
            *error = m_query.lastError().text();
        return false;
    }
    if (deleted)
        *deleted = m_query.numRowsAffected();
    return true;
}

} // namespace mossgrove
