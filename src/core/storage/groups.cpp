/*
 * Maps each group kind to its glist type, row table and base column, then builds on that mapping
 * to load a kind's groups with their rows, to test and generate free names, and to check a name's
 * form. LoadRowGroups joins rows to their groups, so a row whose g_id names no group of the kind
 * is not returned; MoveOrphanRows, run beforehand, gives such rows a group. The name checks rely
 * on the store's caseless comparison of text columns.
 */
#include "storage/groups.h"

#include <QCollator>
#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>

namespace mossgrove {

const GroupKindInfo& KindInfo(GroupKind kind)
{
    // Built once on first use and indexed by the enumerator's value, so its order must follow
    // GroupKind: Plan, Cj, Key, Post; Key (2) gives type "key", table "rule_key", column "recmg".
    static const GroupKindInfo infos[] = {
        {QStringLiteral("plan"), QStringLiteral("plan"), QStringLiteral("recplan")},
        {QStringLiteral("cj"), QStringLiteral("rule_c"), QStringLiteral("reccj")},
        {QStringLiteral("key"), QStringLiteral("rule_key"), QStringLiteral("recmg")},
        {QStringLiteral("post"), QStringLiteral("rule_post"), QStringLiteral("recpost")},
    };
    return infos[static_cast<int>(kind)];
}

void MoveOrphanRows(const QSqlDatabase& db, GroupKind kind)
{
    const GroupKindInfo& info = KindInfo(kind);
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT g_id FROM glist WHERE g_type=:type ORDER BY g_id DESC LIMIT 1"));
    q.bindValue(QStringLiteral(":type"), info.type);
    // With no group of the kind, or a failing query, there is nowhere to move rows, so nothing
    // changes.
    if (!q.exec() || !q.next())
        return;
    const qlonglong highest = q.value(0).toLongLong();
    // Releases the result set before the connection runs the second statement.
    q.finish();
    QSqlQuery move(db);
    // The table name is one of four constants; the values are bound.
    move.prepare(QStringLiteral("UPDATE %1 SET g_id=:gid WHERE g_id IS NULL OR g_id NOT IN "
                                "(SELECT g_id FROM glist WHERE g_type=:type)")
                     .arg(info.table));
    move.bindValue(QStringLiteral(":gid"), highest);
    move.bindValue(QStringLiteral(":type"), info.type);
    // The outcome is not checked, as the header states.
    move.exec();
}

QList<RowGroup> LoadRowGroups(const QSqlDatabase& db, GroupKind kind, QString* error)
{
    const GroupKindInfo& info = KindInfo(kind);
    QList<RowGroup> groups;
    QSqlQuery q(db);
    // A statement that cannot be prepared keeps its own error; exec would replace it.
    const auto run = [&](const QString& sql) {
        if (!q.prepare(sql))
            return false;
        q.bindValue(QStringLiteral(":type"), info.type);
        return q.exec();
    };
    const auto failed = [&] {
        if (error) {
            *error = q.lastError().text();
            // A failure with no driver text still gives the caller a non-empty message.
            if (error->isEmpty())
                *error = QStringLiteral("查询失败");
        }
        return QList<RowGroup>();
    };
    if (!run(QStringLiteral("SELECT g_id, g_name FROM glist WHERE g_type=:type ORDER BY g_id")))
        return failed();
    // Every group of the kind is listed here, so empty groups stay in the result; their rows come
    // from the second query.
    while (q.next())
        groups.append({q.value(0).toString(), q.value(1).toString(), {}});
    q.finish();
    if (!run(QStringLiteral(
                 "SELECT glist.g_id, %1.id, %1.name FROM glist INNER JOIN %1 ON glist.g_id = %1.g_id "
                 "WHERE glist.g_type=:type ORDER BY glist.g_id, %1.name")
                 .arg(info.table)))
        return failed();
    while (q.next()) {
        const QString groupId = q.value(0).toString();
        // Linear search per row; a row whose group was not listed by the first query is dropped.
        auto group =
            std::find_if(groups.begin(), groups.end(), [&](const RowGroup& g) { return g.id == groupId; });
        if (group != groups.end())
            group->rows.append({q.value(1).toString(), q.value(2).toString()});
    }
    // The SQL order only groups the results; the final order comes from a Chinese-locale collator,
    // and stable_sort keeps the earlier order (g_id for groups, SQL name order for rows) among
    // names that compare equal.
    QCollator collator(QLocale(QLocale::Chinese, QLocale::China));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const auto byName = [&collator](const auto& a, const auto& b) {
        return collator.compare(a.name, b.name) < 0;
    };
    std::stable_sort(groups.begin(), groups.end(), byName);
    for (RowGroup& g : groups)
        std::stable_sort(g.rows.begin(), g.rows.end(), byName);
    return groups;
}

namespace {

bool exists(QSqlQuery& q)
{
    // False both when exec fails and when no row matches, which is why a query error reads as "not
    // taken".
    return q.exec() && q.next();
}

QString unique(const QString& wanted, const std::function<bool(const QString&)>& taken)
{
    QString candidate = wanted;
    // Tries wanted, then wanted(1), wanted(2) and so on, up to wanted(1000); with "Plan" and
    // "Plan(1)" taken, the result is "Plan(2)".
    for (int n = 1; n <= 1000 && taken(candidate); ++n)
        candidate = wanted + QStringLiteral("(%1)").arg(n);
    return candidate;
}

} // namespace

bool RowNameTaken(const QSqlDatabase& db, GroupKind kind, const QString& name, const QString& exceptId)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT id FROM %1 WHERE name=:name AND id<>:id").arg(KindInfo(kind).table));
    q.bindValue(QStringLiteral(":name"), name);
    // With no exceptId, -1 is bound, so only a row with id -1 would be left out; non-numeric text
    // converts to 0.
    q.bindValue(QStringLiteral(":id"), exceptId.isEmpty() ? -1 : exceptId.toLongLong());
    return exists(q);
}

bool GroupNameTaken(const QSqlDatabase& db, GroupKind kind, const QString& name, const QString& exceptId)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT g_id FROM glist WHERE g_type=:type AND g_name=:name AND g_id<>:id"));
    q.bindValue(QStringLiteral(":type"), KindInfo(kind).type);
    q.bindValue(QStringLiteral(":name"), name);
    q.bindValue(QStringLiteral(":id"), exceptId.isEmpty() ? -1 : exceptId.toLongLong());
    return exists(q);
}

QString UniqueRowName(const QSqlDatabase& db, GroupKind kind, const QString& wanted,
                      const NameFilter& alsoTaken)
{
    return unique(wanted, [&](const QString& name) {
        // The database is asked first; alsoTaken runs only when the store does not already hold
        // the name, and only if a filter was given.
        return RowNameTaken(db, kind, name) || (alsoTaken && alsoTaken(name));
    });
}

QString UniqueGroupName(const QSqlDatabase& db, GroupKind kind, const QString& wanted,
                        const NameFilter& alsoTaken)
{
    return unique(wanted, [&](const QString& name) {
        return GroupNameTaken(db, kind, name) || (alsoTaken && alsoTaken(name));
    });
}

QString NameFormProblem(const QString& trimmedName)
{
    if (trimmedName.isEmpty())
        return QStringLiteral("名称不能为空");
    // Each of the eight characters is tested in turn; whichever is found, the same message is
    // returned.
    for (QChar c : QStringLiteral("<>=[]/@%")) {
        if (trimmedName.contains(c))
            return QStringLiteral("名称不能含有“< > [ ] = / @ %”等符号");
    }
    return {};
}

} // namespace mossgrove
