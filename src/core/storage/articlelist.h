#pragma once

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace mossgrove {

// The statements behind the two article list windows: rows of table list under a filter,
// newest first, paged by id. A filter is a WHERE clause with bound values; every value
// that comes from the window is a parameter, never part of the text.
struct ListFilter
{
    QString where; // begins with " WHERE "
    QVariantMap values;
};

// Which unpublished articles to show.
enum class ListState
{
    Any,
    Pending,
    Processed
};

// Unpublished articles in a state, of one plan and with one error code when those are
// valid, and only the ones that failed the sensitive-word test when sensitiveOnly.
ListFilter UnpublishedArticles(ListState state, const QVariant& plan, const QVariant& errflag,
                               bool sensitiveOnly);
// Published articles, of one plan when plan is valid.
ListFilter PublishedArticles(const QVariant& plan);
// Published articles posted on a day from..to (whole days at both ends).
ListFilter PublishedBetween(const QVariant& plan, const QDate& from, const QDate& to);
// Published articles whose title holds words literally, ASCII letters in any case; every
// published article when words is empty.
ListFilter PublishedWithTitle(const QSqlDatabase& db, const QString& words);

// The page statements for the select list columns. A page after the last shown row binds
// :lastid, a page before the first shown row binds :firstid.
QString ListFirstPageSql(const QString& columns, const QString& where, int pageSize);
QString ListAllRowsSql(const QString& columns, const QString& where);
QString ListPageAfterSql(const QString& columns, const QString& where, int pageSize);
QString ListPageBeforeSql(const QString& columns, const QString& where, int pageSize);
// The oldest rows rows, shown newest first.
QString ListLastPageSql(const QString& columns, const QString& where, int rows);

// Prepares sql, binds values and runs it; false with the database's message in *error.
bool RunListQuery(QSqlQuery& q, const QString& sql, const QVariantMap& values, QString* error = nullptr);

// How many rows the filter picks; 0 on an error.
int CountListRows(const QSqlDatabase& db, const ListFilter& filter);

// The plans as the windows offer them, ordered by sn, id.
struct PlanOption
{
    QVariant id;
    QString name;
};
QList<PlanOption> PlanOptions(const QSqlDatabase& db);

// What an action on the selected rows of a window does to each row.
enum class ListRowAction
{
    MarkProcessed, // processed, stays unpublished
    MarkPosted,    // published and processed
    CollectAgain,  // back to pending
    PublishAgain,  // a published article goes back to pending, unpublished
    Delete
};

// One statement on rows of table list, prepared once and run for each row id.
class ListRowStatement
{
public:
    ListRowStatement(const QSqlDatabase& db, ListRowAction action);
    // False with the database's message in *error.
    bool run(qint64 id, QString* error = nullptr);

private:
    QSqlQuery m_query;
};

// Empties the published or unpublished part of table list batch rows at a time.
class ListClearer
{
public:
    ListClearer(const QSqlDatabase& db, bool published, int batch);
    // Deletes the next batch: false with the database's message in *error; *deleted says
    // how many rows went (0 or less once nothing is left).
    bool next(int* deleted, QString* error = nullptr);

private:
    QSqlQuery m_query;
    bool m_published;
};

} // namespace mossgrove
