#pragma once

#include "run/stagesteps.h"
#include "storage/records.h"

#include <QString>

namespace mossgrove {

struct EngineContext;

// The condition after "where" that finds an earlier copy of an entry, by the plan's
// chkmode; empty when entries are stored without a check (chkmode 3 or unknown).
QString DuplicateCondition(int chkmode, bool hashMode);
// Whether chkmode needs a title: an entry with a blank title is then never stored.
bool DuplicateCheckNeedsTitle(int chkmode);

// Stores the entries not collected before as new articles, the last entry first. False
// when the store was stopped or an entry could not be looked up or stored (a database
// error, reported in the work log); no entries at all is not a failure.
// A pending list rotation of the file is saved in the same transaction.
bool StoreListItems(EngineContext& ctx, TRDataFile& file, const TRDataPlan& plan, const ListItems& items);

} // namespace mossgrove
