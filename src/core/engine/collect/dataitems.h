#pragma once

#include "base/records.h"

#include <QString>

namespace mossgrove {

struct EngineContext;
class Tsynthread;

// The raw value of an item on its page: a fixed text when the rule has no <%content%>,
// otherwise the first capture (or every capture joined by #-0-#).
QString ExtractItemValue(const TRParaItem& item, const TRDataFile& file);

// Blanks (and full-width blanks) around every #-0-# removed.
QString TrimAroundSeparators(const QString& value);

// 0 title accepted, 1 failed, 2 failed the sensitive-word test.
int ResolveTitleItem(EngineContext& ctx, Tsynthread& worker, TRDataFile& file);
// 0 all items done, 1 failed or stopped, 2 the content failed a keyword or
// sensitive-word test. Collects the content pagination between its two passes.
int AnalyseDataItems(EngineContext& ctx, Tsynthread& worker, TRDataFile& file);

} // namespace mossgrove
