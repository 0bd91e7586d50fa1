#pragma once

#include "storage/records.h"

namespace mossgrove {

// Each validator returns 0 when the record is usable; otherwise a positive code with
// the message in the record's error field. The first problem found wins.
int ValidatePlan(TRDataPlan& plan);
int ValidateCollectionRule(TRDataCj& rule, const QString& planName);
int ValidateIntermediateRule(TRDataKey& rule, const QString& planName);
int ValidatePublishingRule(TRDataPost& rule, const QString& planName);

struct PageCheck {
    int code = 0; // 0, 1, 2 pass; 3..6 fail
    QString message;
};

// Checks one collection page level (1-based): whether it has data items and a rule
// leading to the next level, as its position among the levels requires.
PageCheck CheckCollectionPage(const TRDataCj& rule, int level);

} // namespace mossgrove
