#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>

namespace mossgrove {

struct PlanEntry
{
    QString id;
    QString name;
};

struct PlanGroup
{
    QString id;
    QString name;
    QList<PlanEntry> plans;
};

// The plan groups with their plans in the order the plan tree shows them: groups and
// plans sorted by name as a Chinese reader expects (pinyin, letters without case).
// Both front ends rotate plans in this order.
// A failing query gives no groups and its error text in *error.
QList<PlanGroup> LoadPlanGroups(const QSqlDatabase& db, QString* error = nullptr);

} // namespace mossgrove
