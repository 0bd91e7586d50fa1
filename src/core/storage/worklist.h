#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <map>
#include <vector>

namespace mossgrove {

// One unprocessed article as the work list shows it.
struct WorkListRow
{
    qint64 id = 0;
    QString title; // as stored, not yet decoded for display
    bool posted = false;
    bool sensitive = false;
    QVariant error; // errflag as stored: null when never set
    bool processed = false;
    QString link;
};

// The work list: the unprocessed articles of one plan (of all plans when the plan id is
// empty), in id order. A plan may hold a million of them, so the list is never read
// whole: it is counted, and windows of it are read where they are shown.
//
// To read a window deep in the list without skipping every row before it, the reader
// remembers where the windows it read began (position and id) and starts the next read
// at the nearest of those, or at the last row, going backwards when that is nearer. Those positions hold for
// the list as last counted; recount once the list may have changed.
class WorkListQuery
{
public:
    WorkListQuery() = default;
    WorkListQuery(QSqlDatabase db, const QString& planId);

    const QString& planId() const { return m_planId; }

    // Counts the list afresh and forgets the remembered positions. 0 on failure, with
    // the store's message in *error.
    int count(QString* error = nullptr);
    // The rows at positions [first, first + n) of the list as last counted (the whole
    // window is clipped to that count). Fewer rows when the list shrank since, none on
    // failure (with the store's message in *error).
    std::vector<WorkListRow> rows(int first, int n, QString* error = nullptr);

private:
    QSqlDatabase m_db;
    QString m_planId;
    int m_count = 0;
    qint64 m_lastId = 0;
    std::map<int, qint64> m_known; // list position -> id of the row there; 0 once counted
};

// The work list's editable values, as the grid edits them.
enum class WorkListField
{
    Title,
    Posted,
    Sensitive,
    Error,
    Processed
};

// Writes one value of the article with that id; flags are stored as 1/0, the error as
// a number. False with the store's message in *error when the write fails.
bool UpdateWorkListArticle(const QSqlDatabase& db, qint64 id, WorkListField field, const QVariant& value,
                           QString* error);
// Removes the article with that id from the store.
bool DeleteWorkListArticle(const QSqlDatabase& db, qint64 id, QString* error);

} // namespace mossgrove
