#pragma once

#include "base/records.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace mossgrove {

struct EngineContext;

// Upper bound of the page URL list of one article (the first page included, plus one).
inline constexpr int kMaxPageUrls = 2000;

// Fetches the further pages of the paginated level and appends each paginated item's
// matches on them to the item's value.
void CollectPagination(EngineContext& ctx, TRDataFile& file);

// Collect mode: the pagination links found on a page, appended to urls (no duplicates).
void ExtractPageLinks(const TRDataFile& file, const QString& text, QStringList& urls);
// The three steps of ExtractPageLinks, which the rule editor's tests run one by one:
// the pagination area (the whole text without an area rule; nothing when the rule finds
// nothing), its links joined by CR LF (empty when none), and the links made page
// addresses by the URL template and resolved against urls[0].
std::optional<QString> PaginationArea(const TRDataCj& rule, const QString& text);
QString PaginationLinks(const TRDataCj& rule, const QString& area);
void AppendPaginationUrls(const TRDataCj& rule, const QString& links, QStringList& urls);

// The page counters of the logic mode from the start and end texts as typed: counting
// up or down by step (a step below 1 counts as 1), zero-padded to the width of the text
// counted from. Ends with the end text, or after maxCount counters. Empty with *error
// set when start or end is not a number.
QStringList PageCounters(const QString& startText, const QString& endText, int step, int maxCount,
                         QString* error = nullptr);

// Logic mode: the part of a page address the decomposition rule captures; empty (with a
// warning) when it captures nothing.
QString DecomposePageUrl(const TRDataCj& rule, const QString& url);

// Logic mode: the computed page URLs appended to urls (no duplicates).
void BuildPageUrls(const TRDataFile& file, QStringList& urls);

// Appends each paginated item's matches on a pagination page.
void AppendPageMatches(TRDataFile& file, const QString& text);

// Whether the signature occurs in the page (ASCII case ignored); an empty signature
// never occurs.
bool PageHasSignature(const QString& page, const QString& signature);
// Valid by the page signature: sense 1 needs the signature, sense 0 its absence; every
// page is valid when the signature is empty.
bool IsValidPaginationPage(const TRDataCj& rule, const QString& page);
// The last page by the last-page signature; never when that signature is empty.
bool IsLastPaginationPage(const TRDataCj& rule, const QString& page);

} // namespace mossgrove
