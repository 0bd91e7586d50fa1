#pragma once

#include "base/log.h"
#include "base/records.h"

#include <QString>

namespace mossgrove {

struct EngineContext;

// Step-by-step tests of a collection rule, for the rule editor and the console
// workbench. Each test runs the engine's own steps on the rule as given (build it with
// FillCollectionRule from the editor's unsaved values; nothing is read back from the
// database) and on the test input, and stores nothing: the list URL's step labels are
// expanded on a copy.
//
// The report goes to `out`, line by line with its colour, each block ending with the
// separator of 88 '=': the blocks the engine writes to its code panes (page sources,
// analysis results) come with Pane::Code or Pane::Analysis, the test's own headings and
// messages with Pane::Analysis. Show every line in order; the pane only says where the
// engine would have put it. The engine's work-log lines stay out of the report, whose
// own messages say what went wrong. While a test runs, the engine's log lines go to the
// report instead of the installed sink, and the run is marked busy so that a stop
// request ends a fetch; both are restored afterwards.
//
// Each test returns true when it reached its result, false after an error message.

enum class ListTest
{
    Area,      // the list URL, the page and the list area
    Analysis,  // ... and the entries of the list analysis rule
    ArticleUrl // ... and the first composed article URL
};
// articleUrl, when given, receives the first composed article URL (ArticleUrl depth).
bool TestListRule(EngineContext& ctx, const TRDataCj& rule, ListTest depth, LogSink& out,
                  QString* articleUrl = nullptr);

// The rule of the data item named `item` on the page source, then its tidy group.
bool TestDataItem(EngineContext& ctx, const TRDataCj& rule, const QString& item, const QString& source,
                  LogSink& out);

// The next-level rule and URL template of collection page `level` on the page source.
// Relative addresses resolve against the rule's test URL (testurl).
bool TestNextPage(EngineContext& ctx, const TRDataCj& rule, const QString& level, const QString& source,
                  LogSink& out);

enum class PaginationTest
{
    Area,  // the pagination area rule
    Links, // ... and the pagination link rule
    Url    // ... and the pagination URL template (resolved against testurl)
};
bool TestPagination(EngineContext& ctx, const TRDataCj& rule, PaginationTest depth, const QString& source,
                    LogSink& out);

// The decomposition rule of the computed pagination on a page address.
bool TestUrlDecomposition(EngineContext& ctx, const TRDataCj& rule, const QString& url, LogSink& out);

// A preview of the computed pagination addresses: the URL template with the first 100
// page numbers the engine counts from the start to the end number. The step comes as
// typed (the record keeps only a number).
bool TestLogicUrls(EngineContext& ctx, const TRDataCj& rule, const QString& stepText, LogSink& out);

// The tidy group named `group` (from the rule's zhengliitem) applied to the test data.
bool TestTidyGroup(EngineContext& ctx, const TRDataCj& rule, const QString& group, const QString& data,
                   LogSink& out);

} // namespace mossgrove
