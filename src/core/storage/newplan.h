#pragma once

#include <QSqlDatabase>
#include <QString>

namespace mossgrove {

// The intermediate rule a plan made for a new collection rule runs with: it changes
// nothing in the articles.
inline const QString kDefaultIntermediateRuleName = QStringLiteral("默认中间规则");

struct NewPlan
{
    int planId = 0; // 0 when nothing was written
    QString name;   // the name it was written under (a taken name gets (1), (2), ...)
    int intermediateRuleId = 0;
    QString error;
};

// Writes a plan running the collection rule with the default intermediate rule (made
// when there is none) and the publishing rule, into the first plan group. One
// transaction: on failure nothing is written.
NewPlan CreatePlanForRule(const QSqlDatabase& db, const QString& name, int collectionRuleId,
                          int publishingRuleId);

} // namespace mossgrove
