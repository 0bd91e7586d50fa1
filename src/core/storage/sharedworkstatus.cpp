// What --status shows: each plan's articles by state, the claims on them, and the articles
// whose publication has an unknown outcome.

#include "storage/dialect.h"
#include "storage/outcome.h"
#include "storage/sharedwork.h"

#include <QSqlError>
#include <QSqlQuery>

namespace mossgrove {

// Runs up to three queries in turn and returns an empty list, with error set, when any of them
// fails, so a caller never sees half-filled plans. On an SQLite file no claims are read, so
// claimed stays 0 and claims stays empty.
QList<PlanWork> ReadPlanWork(const QSqlDatabase& db, QString* error)
{
    QList<PlanWork> plans;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // The waiting count here still includes claimed articles; the claim pass below moves the live
    // ones out. coalesce makes a row with no errflag count as failed rather than be skipped.
    if (!q.exec(
            QStringLiteral(
                "SELECT p.id, p.name,"
                " (SELECT count(*) FROM list l WHERE l.planid = p.id AND l.actionflag = 0),"
                " (SELECT count(*) FROM list l WHERE l.planid = p.id AND l.postflag = 1),"
                " (SELECT count(*) FROM list l WHERE l.planid = p.id AND l.actionflag = 1 AND l.postflag = 0"
                "  AND coalesce(l.errflag, 0) <> %1),"
                " (SELECT count(*) FROM list l WHERE l.planid = p.id AND l.actionflag = 1 AND l.postflag = 0"
                "  AND l.errflag = %1)"
                " FROM plan p ORDER BY p.id")
                .arg(StoredErrflag(ArticleOutcome::OutcomeUnknown)))) {
        if (error)
            *error = q.lastError().text();
        return {};
    }
    while (q.next()) {
        PlanWork plan;
        plan.planId = q.value(0).toLongLong();
        plan.name = q.value(1).toString();
        plan.waiting = q.value(2).toInt();
        plan.published = q.value(3).toInt();
        plan.failed = q.value(4).toInt();
        plan.unknown = q.value(5).toInt();
        plans.append(plan);
    }
    QSqlQuery u(db);
    u.setForwardOnly(true);
    if (!u.exec(QStringLiteral("SELECT planid, id, title FROM list WHERE actionflag = 1 AND postflag = 0"
                               " AND errflag = %1 ORDER BY planid, id")
                    .arg(StoredErrflag(ArticleOutcome::OutcomeUnknown)))) {
        if (error)
            *error = u.lastError().text();
        return {};
    }
    // Each unknown-outcome row is added to the plan whose id matches; a row whose plan is not in
    // the list is dropped.
    while (u.next()) {
        for (PlanWork& plan : plans) {
            if (plan.planId == u.value(0).toLongLong())
                plan.unknownArticles.append({u.value(1).toLongLong(), u.value(2).toString()});
        }
    }
    // Only a server store has the claim table.
    if (!SqlDialect::of(db).isServer())
        return plans;
    QSqlQuery c(db);
    c.setForwardOnly(true);
    // Only claims on still unprocessed articles are read. Expiry is decided by the server's clock
    // (until <= now()), as the leases are.
    if (!c.exec(QStringLiteral(
            "SELECT l.planid, c.articleid, c.host || ':' || c.pid, to_char(c.since, 'YYYY-MM-DD HH24:MI:SS'),"
            " c.until <= now() FROM claim c JOIN list l ON l.id = c.articleid WHERE l.actionflag = 0"
            " ORDER BY l.planid, c.since"))) {
        if (error)
            *error = c.lastError().text();
        return {};
    }
    while (c.next()) {
        for (PlanWork& plan : plans) {
            if (plan.planId != c.value(0).toLongLong())
                continue;
            PlanWork::Claim claim{c.value(1).toLongLong(), c.value(2).toString(), c.value(3).toString(),
                                  c.value(4).toBool()};
            // Only live claims move an article from waiting to claimed; expired ones are still
            // listed. Example: 5 unprocessed, 2 live claims and 1 expired give waiting 3, claimed
            // 2 and three entries in claims.
            if (!claim.expired) {
                --plan.waiting;
                ++plan.claimed;
            }
            plan.claims.append(claim);
        }
    }
    return plans;
}

} // namespace mossgrove
