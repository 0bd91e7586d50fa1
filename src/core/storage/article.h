#pragma once

#include "storage/records.h"

#include <QSqlDatabase>

namespace mossgrove {

// Loads the article with that id together with its plan and the plan's three rules,
// validates them, and prepares the article's data items and publishing parameters.
// file.loaded tells success; file.error holds the first problem's message. The plan
// record is filled too: the run takes its article interval from it.
void LoadArticle(const QSqlDatabase& db, TRDataFile& file, TRDataPlan& plan, const QString& id, bool trimRules);

// The data item options stored as comma-separated values in a rule's per-item block.
void ParseItemOptions(const QString& options, TRParaItem& item);

} // namespace mossgrove
