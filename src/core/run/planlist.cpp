#include "run/planlist.h"

#include "storage/groups.h"

namespace mossgrove {

QList<PlanGroup> LoadPlanGroups(const QSqlDatabase& db, QString* error)
{
    // The same groups and order as the plan editor's tree; a group without plans offers
    // nothing to tick, so it is left out here.
    QList<PlanGroup> groups;
    QString failure;
    const QList<RowGroup> loaded = LoadRowGroups(db, GroupKind::Plan, &failure);
    if (!failure.isEmpty()) {
        if (error)
            *error = failure;
        return {};
    }
    for (const RowGroup& group : loaded) {
        if (group.rows.isEmpty())
            continue;
        PlanGroup plans{group.id, group.name, {}};
        for (const GroupedRow& row : group.rows)
            plans.plans.append({row.id, row.name});
        groups.append(plans);
    }
    return groups;
}

} // namespace mossgrove
