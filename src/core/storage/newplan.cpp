/*
 * Creates, in one transaction, a plan row that joins a given collection rule and publishing rule
 * with the default intermediate rule. It makes that rule, and the first key and plan groups, when
 * the store has none. CreatePlanForRule gets the rule from defaultIntermediateRule, which reuses a
 * rule_key row of that name or inserts one into the first key group from firstGroup, and then
 * inserts the plan into the first plan group. A helper that fails returns an invalid QVariant and
 * writes *error, and the caller stops there. Only a plan with a positive id is committed; anything
 * else is rolled back with the ids zeroed.
 */
#include "storage/newplan.h"

#include "storage/dialect.h"
#include "storage/groups.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace mossgrove {

namespace {

// The first group of the kind, made when the store has none.
QVariant firstGroup(QSqlDatabase db, GroupKind kind, QString* error)
{
    QString loadError;
    const QList<RowGroup> groups = LoadRowGroups(db, kind, &loadError);
    // A failed group read stops here; *error is written only on failure and never cleared.
    if (!loadError.isEmpty()) {
        *error = loadError;
        return {};
    }
    // The first group in LoadRowGroups' order is used.
    if (!groups.isEmpty())
        return groups.first().id.toLongLong();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO glist (g_name, g_type) VALUES (:name, :type)"));
    q.bindValue(QStringLiteral(":name"), UniqueGroupName(db, kind, QStringLiteral("默认分组")));
    q.bindValue(QStringLiteral(":type"), KindInfo(kind).type);
    if (!q.exec()) {
        *error = q.lastError().text();
        return {};
    }
    // How the new id is read depends on the database's SQL dialect.
    return SqlDialect::of(db).insertedId(db, q);
}

QVariant defaultIntermediateRule(QSqlDatabase db, QString* error)
{
    QSqlQuery find(db);
    // The name is matched in any case, and the lowest id wins when several rows match. A look-up
    // that fails is treated like one that finds nothing, so a new rule is inserted.
    find.prepare(
        QStringLiteral("SELECT id FROM rule_key WHERE lower(name)=lower(:name) ORDER BY id LIMIT 1"));
    find.bindValue(QStringLiteral(":name"), kDefaultIntermediateRuleName);
    if (find.exec() && find.next())
        return find.value(0);
    const QVariant group = firstGroup(db, GroupKind::Key, error);
    if (!group.isValid())
        return {};
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO rule_key (name, g_id) VALUES (:name, :gid)"));
    q.bindValue(QStringLiteral(":name"), kDefaultIntermediateRuleName);
    q.bindValue(QStringLiteral(":gid"), group);
    if (!q.exec()) {
        *error = q.lastError().text();
        return {};
    }
    return SqlDialect::of(db).insertedId(db, q);
}

} // namespace

NewPlan CreatePlanForRule(const QSqlDatabase& db, const QString& name, int collectionRuleId,
                          int publishingRuleId)
{
    NewPlan result;
    // A copy, because transaction, commit and rollback are not const.
    QSqlDatabase handle = db;
    if (!handle.transaction()) {
        result.error = handle.lastError().text();
        return result;
    }
    const QVariant key = defaultIntermediateRule(handle, &result.error);
    // The plan group is looked up only after the intermediate rule is there, so the first error
    // met is the one kept.
    const QVariant group = key.isValid() ? firstGroup(handle, GroupKind::Plan, &result.error) : QVariant();
    if (group.isValid()) {
        result.name = UniqueRowName(handle, GroupKind::Plan, name);
        QSqlQuery q(handle);
        q.prepare(QStringLiteral("INSERT INTO plan (name, g_id, rulecj, rulemg, rulepost) "
                                 "VALUES (:name, :gid, :cj, :mg, :post)"));
        q.bindValue(QStringLiteral(":name"), result.name);
        q.bindValue(QStringLiteral(":gid"), group);
        q.bindValue(QStringLiteral(":cj"), collectionRuleId);
        q.bindValue(QStringLiteral(":mg"), key);
        q.bindValue(QStringLiteral(":post"), publishingRuleId);
        if (q.exec()) {
            result.planId = SqlDialect::of(handle).insertedId(handle, q).toInt();
            result.intermediateRuleId = key.toInt();
        } else {
            result.error = q.lastError().text();
        }
    }
    // Both a positive new id and a successful commit are needed to keep the writes.
    if (result.planId > 0 && handle.commit())
        return result;
    // When no step set a message (a failed commit, or an insert whose id came back 0), the
    // connection's last error is used.
    if (result.error.isEmpty())
        result.error = handle.lastError().text();
    handle.rollback();
    // The ids are zeroed so the caller sees nothing was written; name keeps the name that was
    // tried.
    result.planId = 0;
    result.intermediateRuleId = 0;
    return result;
}

} // namespace mossgrove
