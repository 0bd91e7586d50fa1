#pragma once

#include "base/records.h"

#include <QSqlDatabase>

namespace mossgrove {

// Loads the article with that id together with its plan and the plan's three rules,
// validates them, and prepares the article's data items and publishing parameters.
// file.loaded tells success; file.error holds the first problem's message. The plan
// record is filled too: the run takes its article interval from it.
void LoadArticle(const QSqlDatabase& db, TRDataFile& file, TRDataPlan& plan, const QString& id,
                 bool trimRules);

// Loads and validates a plan and its collection and intermediate rules, and the
// publishing rule too when `post` is given, stopping at the first problem. Returns that
// problem's message; empty when everything is usable.
QString LoadPlanWithRules(const QSqlDatabase& db, const QString& planId, TRDataPlan& plan, TRDataCj& cj,
                          TRDataKey& key, TRDataPost* post, bool trimRules);

// The data item options stored as comma-separated values in a rule's per-item block.
void ParseItemOptions(const QString& options, TRParaItem& item);

} // namespace mossgrove
