#pragma once

#include "base/log.h"
#include "base/records.h"

#include <QString>
#include <optional>

namespace mossgrove {

struct EngineContext;

// A page the step tests of the rule editor work on: where it came from and its source.
struct TestPage
{
    QString url; // the final address, after redirects
    QString source;
};

// Fetches a page as the article stage fetches a collection page (the rule's cookies,
// user agent, access delay, character set and local-file rule), for the data item,
// next-level, pagination and tidy tests to take as their input. The report, written as
// the other step tests write theirs, gets the page's address and source, or why there is
// none.
std::optional<TestPage> FetchTestPage(EngineContext& ctx, const TRDataCj& rule, const QString& url,
                                      LogSink& out);

} // namespace mossgrove
