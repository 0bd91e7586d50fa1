#include "run/planlist.h"

#include <QCollator>
#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace mossgrove {

QList<PlanGroup> LoadPlanGroups(const QSqlDatabase& db, QString* error)
{
    QList<PlanGroup> groups;
    QSqlQuery q(db);
    // A statement that cannot be prepared keeps its own error; exec would replace it.
    const bool prepared =
        q.prepare(QStringLiteral("SELECT glist.g_id, glist.g_name, plan.id, plan.name FROM glist "
                                 "INNER JOIN plan ON glist.g_id = plan.g_id WHERE glist.g_type = :type "
                                 "ORDER BY glist.g_id, plan.name"));
    q.bindValue(QStringLiteral(":type"), QStringLiteral("plan"));
    if (prepared && q.exec()) {
        while (q.next()) {
            const QString groupId = q.value(0).toString();
            auto group = std::find_if(groups.begin(), groups.end(), [&](const PlanGroup& g) { return g.id == groupId; });
            if (group == groups.end()) {
                groups.append({groupId, q.value(1).toString(), {}});
                group = groups.end() - 1;
            }
            group->plans.append({q.value(2).toString(), q.value(3).toString()});
        }
    }
    if (q.lastError().isValid()) {
        if (error)
            *error = q.lastError().text();
        return {};
    }
    QCollator collator(QLocale(QLocale::Chinese, QLocale::China));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const auto byName = [&collator](const auto& a, const auto& b) { return collator.compare(a.name, b.name) < 0; };
    std::stable_sort(groups.begin(), groups.end(), byName);
    for (PlanGroup& g : groups)
        std::stable_sort(g.plans.begin(), g.plans.end(), byName);
    return groups;
}

} // namespace mossgrove
