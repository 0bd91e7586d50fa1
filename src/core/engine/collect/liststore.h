#pragma once

#include "base/records.h"
#include "engine/stagesteps.h"
#include "storage/listrows.h"

#include <QString>

namespace mossgrove {

struct EngineContext;

// Whether chkmode needs a title: an entry with a blank title is then never stored.
bool DuplicateCheckNeedsTitle(int chkmode);

// Stores the entries not collected before as new articles, the last entry first. False
// when the store was stopped or an entry could not be looked up or stored (a database
// error, reported in the work log); no entries at all is not a failure.
// A pending list rotation of the file is saved in the same transaction.
bool StoreListItems(EngineContext& ctx, TRDataFile& file, const TRDataPlan& plan, const ListItems& items);

} // namespace mossgrove
