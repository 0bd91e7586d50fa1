#include "run/planlist.h"

#include "storage/groups.h"

namespace mossgrove {

QList<PlanGroup> LoadPlanGroups(const QSqlDatabase& db)
{
    // The same groups and order as the plan editor's tree; a group without plans offers
    // nothing to tick, so it is left out here.
    QList<PlanGroup> groups;
    for (const RowGroup& group : LoadRowGroups(db, GroupKind::Plan)) {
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
