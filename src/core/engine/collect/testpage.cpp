/*
 * Fetches a rule test's input page inside an EngineScope, so the engine's lines reach the report
 * while the run counts as busy, and reports either the page source or why there is none.
 */
#include "engine/collect/testpage.h"

#include "engine/collect/ruletestreport.h"
#include "engine/enginecontext.h"
#include "net/pagefetch.h"
#include "rules/codepage.h"

namespace mossgrove {

std::optional<TestPage> FetchTestPage(EngineContext& ctx, const TRDataCj& rule, const QString& url,
                                      LogSink& out)
{
    ruletest::Report report(out);
    // Its destructor restores the run flags and previous log sink on every return below.
    ruletest::EngineScope scope(ctx.run, out);
    QByteArray address = ToNarrow(url.trimmed());
    // A URL of only blanks trims to empty and fails here without any fetch.
    if (address.isEmpty()) {
        report.fail(QStringLiteral(">>错误：请先填写要抓取的网址！"));
        return std::nullopt;
    }
    NetworkContext net = ctx.net();
    // The page's own address is sent as its referer.
    const QByteArray referer = address;
    const std::optional<QString> text = FetchStagePage(net, rule, address, referer);
    if (!text) {
        report.fail(QStringLiteral(">>错误：访问网页失败：") + url.trimmed());
        return std::nullopt;
    }
    // A fetch that succeeds with no content is reported apart from a failed fetch.
    if (text->isEmpty()) {
        report.fail(QStringLiteral(">>错误：网页内容为空：") + url.trimmed());
        return std::nullopt;
    }
    TestPage page{ToWide(address), *text};
    report.block(QStringLiteral(">>") + page.url + QStringLiteral("页面源文件:"), page.source,
                 LogColour::Blue);
    return page;
}

} // namespace mossgrove
