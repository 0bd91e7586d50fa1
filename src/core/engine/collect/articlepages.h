#pragma once

#include "base/records.h"

#include <QByteArray>
#include <QString>
#include <optional>

namespace mossgrove {

struct EngineContext;

// Fetches the article's collection pages level by level into file.pageUrls and
// file.pageSources (1-based). False when a page could not be fetched or was empty, or
// the run was stopped; a next-level URL that cannot be found only ends the walk.
bool CollectArticlePages(EngineContext& ctx, TRDataFile& file);

// Page k as the stage fetched it: the text, and the same text in the narrow code page
// made once for the rule matching of every item on the page.
// An empty narrow is made from the text.
void KeepArticlePage(TRDataFile& file, qsizetype k, const QString& text, QByteArray narrow = {});
// Page k in the narrow code page: the form kept with it, or, for a page set some other
// way, a fresh conversion.
QByteArray NarrowPageSource(const TRDataFile& file, qsizetype k);

// The address of the level after `level`, read from that level's page text by its
// next-level rule and URL template and resolved against the page's address. Nothing
// when the rule finds nothing. The analysis is written to the analysis pane.
std::optional<QByteArray> NextLevelUrl(const TRDataFile& file, const QString& level, const QString& text,
                                       const QByteArray& pageUrl, bool trimRules);

// The next level's URL template with the captured fields and the article's list data
// filled in.
QString ExpandLevelTemplate(const QString& templ, const QList<QPair<QString, QString>>& fields,
                            const TRDataFile& file);

} // namespace mossgrove
