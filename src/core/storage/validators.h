#pragma once

#include "base/records.h"

namespace mossgrove {

// Each validator returns 0 when the record is usable; otherwise a positive code with
// the message in the record's error field. The first problem found wins.
int ValidatePlan(TRDataPlan& plan);
int ValidateCollectionRule(TRDataCj& rule, const QString& planName);
int ValidateIntermediateRule(TRDataKey& rule, const QString& planName);
int ValidatePublishingRule(TRDataPost& rule, const QString& planName);

struct PageCheck
{
    int code = 0; // 0, 1, 2 pass; 3..6 fail
    QString message;
};

// Checks one collection page level (1-based): whether it has data items and a rule
// leading to the next level, as its position among the levels requires.
PageCheck CheckCollectionPage(const TRDataCj& rule, int level);

// The data items (userparaname) that no collection page collects, in the rule's order.
// The title, thumbnail and article URL need no page: the list entry gives them.
QStringList ItemsOnNoPage(const TRDataCj& rule);
// Where a collection rule collects its items, as a message for the person saving it: the
// rule has no collection page, or names the items no page collects. Empty when each item
// that needs a page has one.
QString CollectionItemPlacementProblem(const TRDataCj& rule);

// A check URL that does not carry the article's title (<%title%>) asks the target the same
// question for every article, and one without parameters sends no request at all: the
// warning for the person saving it; empty for an empty URL or one with the title.
QString CheckUrlWarning(const QString& url);

} // namespace mossgrove
