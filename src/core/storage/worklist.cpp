#include "storage/worklist.h"

#include "storage/database.h"

#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <optional>

namespace mossgrove {

namespace {

// Up to this many articles of all plans are sorted by id when read; more are walked in id order.
constexpr int kSortedAtMost = 10000;

void setError(QString* error, const QSqlQuery& q)
{
    if (error)
        *error = q.lastError().text();
}

QString columnOf(WorkListField field)
{
    switch (field) {
    case WorkListField::Title:
        return QStringLiteral("title");
    case WorkListField::Posted:
        return QStringLiteral("postflag");
    case WorkListField::Sensitive:
        return QStringLiteral("chkflag");
    case WorkListField::Error:
        return QStringLiteral("errflag");
    case WorkListField::Processed:
        return QStringLiteral("actionflag");
    }
    return {};
}

} // namespace

WorkListQuery::WorkListQuery(QSqlDatabase db, const QString& planId)
    : m_db(std::move(db)), m_planId(planId.trimmed())
{
}

int WorkListQuery::count(QString* error)
{
    m_known.clear();
    m_count = 0;
    m_lastId = 0;
    if (!m_db.isValid())
        return 0;
    QSqlQuery q(m_db);
    // The index on (actionflag, planid, id) answers this without reading a row: of one
    // plan the first and the last id are two seeks in it, of all plans they come with the
    // count. They bound the reads at either end, so that no read walks the processed
    // articles before the first or after the last.
    if (m_planId.isEmpty()) {
        q.prepare(QStringLiteral("SELECT count(*), min(id), max(id) FROM list WHERE actionflag=0"));
    } else {
        q.prepare(QStringLiteral("SELECT count(*), "
                                 "(SELECT min(id) FROM list WHERE actionflag=0 AND planid=:p1), "
                                 "(SELECT max(id) FROM list WHERE actionflag=0 AND planid=:p2) "
                                 "FROM list WHERE actionflag=0 AND planid=:p3"));
        for (const char* name : {":p1", ":p2", ":p3"})
            q.bindValue(QLatin1String(name), m_planId.toLongLong());
    }
    if (!q.exec() || !q.next()) {
        setError(error, q);
        return 0;
    }
    m_count = q.value(0).toInt();
    if (m_count > 0) {
        m_known[0] = q.value(1).toLongLong();
        m_lastId = q.value(2).toLongLong();
    }
    return m_count;
}

std::vector<WorkListRow> WorkListQuery::rows(int first, int n, QString* error)
{
    first = std::max(0, first);
    n = std::min(n, m_count - first);
    if (n <= 0 || !m_db.isValid())
        return {};
    const int end = first + n;

    // Forwards from the nearest remembered row at or before the window, or backwards
    // from the nearest one after it (or the end): whichever skips fewer rows.
    auto below = m_known.upper_bound(first);
    --below; // position 0 is always known
    const int forwardSkip = first - below->first;
    std::optional<std::pair<int, qint64>> above;
    if (auto it = m_known.lower_bound(end); it != m_known.end())
        above = *it;
    const int backwardSkip = (above ? above->first : m_count) - end;
    const bool backwards = backwardSkip < forwardSkip;

    // All plans' articles in id order: the index (actionflag, planid, id) gives them in
    // plan order, so a few are sorted, but a big list is walked in the table's id order
    // instead of sorting it whole for every window.
    const bool walkTable = m_planId.isEmpty() && m_count > kSortedAtMost;
    QString sql =
        QStringLiteral("SELECT id, title, postflag, chkflag, errflag, actionflag, link FROM list WHERE ");
    sql += walkTable ? QStringLiteral("+actionflag=0") : QStringLiteral("actionflag=0");
    if (!m_planId.isEmpty())
        sql += QStringLiteral(" AND planid=:planid");
    if (!backwards)
        sql += QStringLiteral(" AND id>=:bound ORDER BY id");
    else if (above)
        sql += QStringLiteral(" AND id<:bound ORDER BY id DESC");
    else
        sql += QStringLiteral(" AND id<=:bound ORDER BY id DESC");
    sql += QStringLiteral(" LIMIT %1 OFFSET %2").arg(n).arg(backwards ? backwardSkip : forwardSkip);
    const qint64 bound = !backwards ? below->second : above ? above->second : m_lastId;

    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    q.prepare(sql);
    if (!m_planId.isEmpty())
        q.bindValue(QStringLiteral(":planid"), m_planId.toLongLong());
    q.bindValue(QStringLiteral(":bound"), bound);
    if (!q.exec()) {
        setError(error, q);
        return {};
    }
    std::vector<WorkListRow> out;
    out.reserve(size_t(n));
    while (q.next()) {
        WorkListRow row;
        row.id = q.value(0).toLongLong();
        row.title = q.value(1).toString();
        row.posted = ReadBool(q.value(2));
        row.sensitive = ReadBool(q.value(3));
        row.error = q.value(4);
        row.processed = ReadBool(q.value(5));
        row.link = q.value(6).toString();
        out.push_back(std::move(row));
    }
    if (backwards)
        std::reverse(out.begin(), out.end());
    // Only a whole window surely starts where it was asked for.
    if (int(out.size()) == n)
        m_known[first] = out.front().id;
    return out;
}

bool UpdateWorkListArticle(const QSqlDatabase& db, qint64 id, WorkListField field, const QVariant& value,
                           QString* error)
{
    QVariant stored = value;
    if (field == WorkListField::Posted || field == WorkListField::Sensitive ||
        field == WorkListField::Processed)
        stored = value.toBool() ? 1 : 0;
    else if (field == WorkListField::Error)
        stored = value.toInt();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE list SET %1=:value WHERE id=:id").arg(columnOf(field)));
    q.bindValue(QStringLiteral(":value"), stored);
    q.bindValue(QStringLiteral(":id"), id);
    if (q.exec())
        return true;
    setError(error, q);
    return false;
}

bool DeleteWorkListArticle(const QSqlDatabase& db, qint64 id, QString* error)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("DELETE FROM list WHERE id=:id"));
    q.bindValue(QStringLiteral(":id"), id);
    if (q.exec())
        return true;
    setError(error, q);
    return false;
}

} // namespace mossgrove
