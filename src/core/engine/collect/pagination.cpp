/*
 * Collects an article's further pages once the page walk has fetched its paginated level, in the
 * mode subpageflag chooses. Collect mode (1) repeatedly cuts the pagination area out of the page
 * fetched last, captures its links and appends new addresses to a URL list that starts with the
 * first page. Logic mode (2) decomposes the first page's address, counts page numbers from the
 * start to the end number and fills a URL template with them. Each fetched page goes to
 * AppendPageMatches, which appends the paginated items' matches to their values. The list is
 * capped by kMaxPageUrls, and a stop request is checked between pages.
 */
#include "engine/collect/pagination.h"

#include "base/log.h"
#include "engine/enginecontext.h"
#include "engine/extract/autoitem.h"
#include "net/pagefetch.h"
#include "net/urlops.h"
#include "rules/codepage.h"
#include "rules/labels.h"
#include "rules/markup.h"
#include "rules/matching.h"
#include "rules/textsearch.h"

#include <utility>

namespace mossgrove {

namespace {

// A pagination rule with its first tag made the capture.
QString captureRule(const QString& rule, QStringView tag)
{
    // Escapes the rule and expands its variable tags, then replaces only the first
    // case-insensitive occurrence of the escaped tag with a lazy group, so the first group of a
    // match is what stood at the tag.
    QString pattern = ExpandVarTag(EscapeRulePattern(rule));
    const QString escapedTag = EscapeRulePattern(tag.toString());
    const qsizetype at = IndexOfNoCase(pattern, escapedTag);
    if (at >= 0)
        pattern.replace(at, escapedTag.size(), QStringLiteral(R"(([\s\S]*?))"));
    return pattern;
}

bool containsUrl(const QStringList& urls, const QString& url)
{
    // Letter case is ignored, so addresses that differ only in case count as duplicates.
    return std::any_of(urls.cbegin(), urls.cend(),
                       [&](const QString& u) { return u.compare(url, Qt::CaseInsensitive) == 0; });
}

void ruleProblem(const QString& error, const QString& hint)
{
    LogLine(Pane::Info, error, LogColour::Red);
    LogLine(Pane::Info, hint, LogColour::Green);
}

// Returns the page text, or empty when the fetch failed or the page was empty; callers take empty
// as the end of pagination. collectMode only decides whether an empty page gets a note.
QString fetchPaginationPage(EngineContext& ctx, const TRDataFile& file, const QString& urlText,
                            const QString& refererText, bool collectMode)
{
    QByteArray url = ToNarrow(urlText);
    StageFetchHooks hooks;
    // Once per page: the fetch's own retry line tells of further attempts.
    bool announced = false;
    hooks.beforeAttempt = [&] {
        // std::exchange returns the old value and sets the flag, so the start line appears only
        // before the first attempt.
        if (!std::exchange(announced, true))
            LogLine(Pane::Info, QStringLiteral("执行：开始采集分页： ") + urlText);
    };
    hooks.onFailure = [] {
        LogLine(Pane::Info, QStringLiteral("提示：未访问到分页网址，请检查分页网址是否正确"));
    };
    NetworkContext net = ctx.net();
    const std::optional<QString> text = FetchStagePage(net, file.cj, url, ToNarrow(refererText), hooks);
    // nullopt is a failed fetch and returns here without a further line.
    if (!text)
        return {};
    if (text->isEmpty()) {
        if (collectMode)
            LogLine(Pane::Info, QStringLiteral("提示：未取得分页网页源码"));
        return {};
    }
    LogLine(Pane::Code, QStringLiteral(">>分页") + urlText + QStringLiteral("源文件:"), LogColour::Blue);
    LogLine(Pane::Code, *text);
    LogBlockEnd(Pane::Code);
    LogLine(Pane::Info, QStringLiteral("状态：分页采集完成"));
    return *text;
}

// Surrounding whitespace is allowed: " 007 " reads as 7, while "7a" fails and leaves value 0.
bool readNumber(const QString& text, qint64& value)
{
    bool ok = false;
    value = text.trimmed().toLongLong(&ok);
    return ok;
}

} // namespace

bool PageHasSignature(const QString& page, const QString& signature)
{
    return !signature.isEmpty() && ContainsNoCase(page, signature);
}

bool IsValidPaginationPage(const TRDataCj& rule, const QString& page)
{
    // Without a signature there is nothing to tell pages apart: every page counts, as
    // an empty last-page signature means no check. (New rules default to the sense
    // "valid when found", which would otherwise reject every page.)
    if (rule.subpagecode.isEmpty())
        return true;
    const bool found = PageHasSignature(page, rule.subpagecode);
    // spcodevalid 1 makes a page valid when the signature is found; any other value makes it valid
    // when the signature is absent.
    return rule.spcodevalid == 1 ? found : !found;
}

bool IsLastPaginationPage(const TRDataCj& rule, const QString& page)
{
    if (rule.subpageendcode.isEmpty())
        return false;
    const bool found = PageHasSignature(page, rule.subpageendcode);
    // The same sense rule as for the valid-page signature: 1 means last when found, anything else
    // last when absent.
    return rule.spendcodevalid == 1 ? found : !found;
}

std::optional<QString> PaginationArea(const TRDataCj& cj, const QString& text)
{
    if (cj.RLpage.trimmed().isEmpty())
        return text;
    const QString area = MatchFirstGroup(captureRule(cj.RLpage, u"<%content%>"), text, true);
    // A capture of whitespace only counts as no match.
    if (area.trimmed().isEmpty()) {
        LogLine(Pane::Info, QStringLiteral("提示：数据分页-分析分页区域无匹配"));
        return std::nullopt;
    }
    LogLine(Pane::Analysis, QStringLiteral(">>分页区域分析结果："), LogColour::Blue);
    LogLine(Pane::Analysis, area);
    LogBlockEnd(Pane::Analysis);
    return area;
}

QString PaginationLinks(const TRDataCj& cj, const QString& area)
{
    // The <%fileid%> capture of every match, one per line; only the first <%fileid%> of the rule
    // becomes the capture.
    const QString links =
        CollectFirstGroups(captureRule(cj.RLpageurl, u"<%fileid%>"), area, QStringLiteral("\r\n"), true);
    if (links.trimmed().isEmpty()) {
        LogLine(Pane::Info, QStringLiteral("提示：数据分页-分析分页链接无匹配"));
        return {};
    }
    LogLine(Pane::Analysis, QStringLiteral(">>分页链接分析结果："), LogColour::Blue);
    LogLine(Pane::Analysis, links);
    LogBlockEnd(Pane::Analysis);
    return links;
}

void AppendPaginationUrls(const TRDataCj& cj, const QString& links, QStringList& urls)
{
    // Links resolve against the first page: pages of one article share its address.
    const QByteArray base = ToNarrow(urls.value(0));
    for (QString link : SplitLines(links)) {
        // With a URL template, the link text replaces its <%fileid%>, e.g. template
        // page_<%fileid%>.html and link 3 give page_3.html, which is then resolved.
        if (!cj.URLpage.trimmed().isEmpty())
            link = ReplaceNoCase(cj.URLpage, u"<%fileid%>", link);
        // Tidied, trimmed and resolved before the duplicate test, so the test compares absolute
        // addresses.
        const QString url = ToWide(ResolveUrl(TidyUrl(ToNarrow(link)).trimmed(), base));
        if (!containsUrl(urls, url))
            urls.append(url);
    }
}

void ExtractPageLinks(const TRDataFile& file, const QString& text, QStringList& urls)
{
    const std::optional<QString> area = PaginationArea(file.cj, text);
    if (!area)
        return;
    const QString links = PaginationLinks(file.cj, *area);
    if (!links.isEmpty())
        AppendPaginationUrls(file.cj, links, urls);
}

QStringList PageCounters(const QString& startText, const QString& endText, int step, int maxCount,
                         QString* error)
{
    qint64 start = 0, end = 0;
    if (!readNumber(startText, start)) {
        if (error)
            *error = QStringLiteral("错误：数据分页-逻辑方式中分页增量起始编号必须为数字");
        return {};
    }
    if (!readNumber(endText, end)) {
        if (error)
            *error = QStringLiteral("错误：数据分页-逻辑方式中分页增量结束编号必须为数字");
        return {};
    }
    // A step of 0 or below counts as 1, so the value always moves.
    const qint64 inc = std::max(1, step);
    const qint64 low = std::min(start, end), high = std::max(start, end);
    QStringList counters;
    // The first counter is the start text as typed, keeping its own padding.
    QString counter = startText;
    qint64 value = start;
    // Bounded by maxCount whatever the texts say, so no range, step or odd spelling of
    // the end number can keep the loop going.
    while (counters.size() < maxCount) {
        counters.append(counter);
        // The text test stops on the end number as typed; when padding makes the spellings differ
        // (start "1", end "010"), the range test below still stops at the end number.
        if (counter == endText || start == end)
            break;
        // Leaving the range ends the sequence; testing before adding keeps the
        // arithmetic from overflowing near the ends of the number range.
        if (start < end) {
            // Counting up, e.g. start "01", end "10", step 3: 1, 4, 7 and 10 pass this test and
            // the sequence is 01, 04, 07, 10; with step 4 it is 01, 05, 09, as 9 is above 10 - 4.
            if (value > high - inc)
                break;
            value += inc;
            // Counting up pads to the start text's width; counting down pads to the end text's.
            counter = ZeroPad(value, static_cast<int>(startText.size()));
        } else {
            // Counting down, e.g. start "10", end "01", step 2: the sequence is 10, 08, 06, 04,
            // 02, then 2 is below 1 + 2 and the loop stops.
            if (value < low + inc)
                break;
            value -= inc;
            counter = ZeroPad(value, static_cast<int>(endText.size()));
        }
    }
    return counters;
}

QString DecomposePageUrl(const TRDataCj& cj, const QString& url)
{
    QString pattern = ExpandVarTag(EscapeRulePattern(cj.subpageRL2));
    // Here every <%fileid%> becomes a lazy group, unlike in captureRule; the escaped tag is
    // searched for in the escaped pattern, and the first group is the result.
    pattern = ReplaceNoCase(pattern, EscapeRulePattern(QStringLiteral("<%fileid%>")),
                            QStringLiteral(R"(([\s\S]*?))"));
    const QString part = MatchFirstGroup(pattern, url, true);
    if (part.trimmed().isEmpty()) {
        LogLine(Pane::Info, QStringLiteral("警告：分页网址分解结果为空！"), LogColour::Purple);
        return {};
    }
    LogLine(Pane::Analysis, QStringLiteral(">>分页网址分解结果："), LogColour::Blue);
    LogLine(Pane::Analysis, part);
    LogBlockEnd(Pane::Analysis);
    return part;
}

void BuildPageUrls(const TRDataFile& file, QStringList& urls)
{
    const TRDataCj& cj = file.cj;
    // urls[0] is the first page's address; it is decomposed, and relative templates resolve
    // against it.
    const QByteArray first = ToNarrow(urls.value(0));
    const QString part = DecomposePageUrl(cj, ToWide(first));
    if (part.isEmpty())
        return;

    QString error;
    // One counter more than the list may take, so that reaching the cap is noticed.
    const QStringList counters =
        PageCounters(cj.subpagestart, cj.subpageend, cj.subpagestep, kMaxPageUrls + 1, &error);
    if (!error.isEmpty()) {
        LogLine(Pane::Info, error, LogColour::Red);
        return;
    }
    // The decomposed part fills <%fileid%> once; <%step%> is filled per counter below.
    QString templ = ReplaceNoCase(cj.subpageurl2, u"<%fileid%>", part);
    const QByteArray narrowTempl = ToNarrow(templ);
    // A template starting with / gets the first page's site root; one with neither a scheme nor a
    // drive path gets the first page's directory; anything else is used as it stands.
    if (templ.startsWith(u'/'))
        templ = ToWide(SiteRoot(first)) + templ;
    else if (!HasSchemePrefix(narrowTempl) && !IsDrivePath(narrowTempl))
        templ = ToWide(UrlDirectory(first)) + templ;

    for (const QString& counter : counters) {
        const QString url = ToWide(TidyUrl(ToNarrow(ReplaceNoCase(templ, u"<%step%>", counter)))).trimmed();
        // A counter that yields an address already listed, such as the first page itself, adds
        // nothing.
        if (!containsUrl(urls, url))
            urls.append(url);
        // urls also holds the first page, so the list stops at kMaxPageUrls + 1 entries, and the
        // note appears only when the counters reach that far.
        if (urls.size() > kMaxPageUrls) {
            LogLine(Pane::Info, QStringLiteral("提示：分页数量已超过上限，更多将忽略"), LogColour::Green);
            break;
        }
    }
    LogLine(Pane::Analysis, QStringLiteral(">>分页网址合成结果:"), LogColour::Blue);
    LogLine(Pane::Analysis, urls.join(QStringLiteral("\r\n")));
    LogBlockEnd(Pane::Analysis);
}

void AppendPageMatches(TRDataFile& file, const QString& text)
{
    for (TRParaItem& item : file.items) {
        const bool automatic = IsAutoRule(item.rule);
        // Only paginated items take part: automatic rules always, manual rules only when they have
        // a <%content%> capture.
        if (!item.paginated || (!automatic && !ContainsNoCase(item.rule, u"<%content%>")))
            continue;
        const QString pattern = CompileContentRule(item.rule);
        // matchMany joins every match with #-0-#; otherwise only the first match is taken.
        const QString match = automatic ? AutoItemValue(item.name, text)
                              : item.matchMany
                                  ? CollectFirstGroups(pattern, text, QStringLiteral("#-0-#"), true)
                                  : MatchFirstGroup(pattern, text, true);
        if (match.isEmpty())
            continue;
        // Pages join with the same #-0-# separator, so each page that matched adds one part to the
        // value, and a page without a match adds nothing.
        item.value = item.value.isEmpty() ? match : item.value + QStringLiteral("#-0-#") + match;
    }
}

void CollectPagination(EngineContext& ctx, TRDataFile& file)
{
    const TRDataCj& cj = file.cj;
    const int index = file.paginatedPageIndex;
    // Mode 0 is no pagination; the level index must lie within both pageSources and pageUrls, and
    // index 0 is never paginated.
    if (cj.subpageflag == 0 || index < 1 || index >= file.pageSources.size() || index >= file.pageUrls.size())
        return;
    const QString firstSource = file.pageSources.at(index);
    // A level the page walk never reached has nothing to paginate.
    if (firstSource.isEmpty())
        return;
    // In logic mode the first page may already carry the last-page signature, and then no further
    // page is fetched.
    if (cj.subpageflag == 2 && IsLastPaginationPage(cj, firstSource))
        return;
    QStringList urls{file.pageUrls.at(index)};

    if (cj.subpageflag == 1) {
        // The rule checks run in the editor's field order, and the first failure logs an error
        // with a hint and ends pagination.
        if (!cj.RLpage.isEmpty() && !ContainsNoCase(cj.RLpage, u"<%content%>"))
            return ruleProblem(QStringLiteral("错误：数据分页-采集方式中分页区域规则无效"),
                               QStringLiteral("提示：请检查采集规则-数据分页-采集方式中的分页区域规则"));
        if (cj.RLpageurl.trimmed().isEmpty() || !ContainsNoCase(cj.RLpageurl, u"<%fileid%>"))
            return ruleProblem(QStringLiteral("错误：数据分页-采集方式中分页链接规则未填或无效"),
                               QStringLiteral("提示：请检查采集规则-数据分页-采集方式中的分页链接规则"));
        if (!cj.URLpage.trimmed().isEmpty() && !ContainsNoCase(cj.URLpage, u"<%fileid%>"))
            return ruleProblem(QStringLiteral("错误：数据分页-采集方式中分页网址合成无效"),
                               QStringLiteral("提示：请检查采集规则-数据分页-采集方式中的分页网址合成栏"));
        QString text = firstSource;
        // maxPages counts the first page, so at most maxPages - 1 further pages are fetched; a
        // subpagemax of 1 or less fetches none.
        const int maxPages = std::min(cj.subpagemax, kMaxPageUrls);
        for (int i = 1; i < maxPages; ++i) {
            if (ctx.run.stop)
                return;
            // Links come from the page fetched last (the first page on the first pass), so each
            // new page can add further links.
            ExtractPageLinks(file, text, urls);
            // No address beyond the pages already fetched ends the walk.
            if (urls.size() <= i)
                return;
            // The previous page's address goes as the referer.
            text = fetchPaginationPage(ctx, file, urls.at(i), urls.at(i - 1), true);
            if (text.isEmpty())
                return;
            AppendPageMatches(file, text);
        }
        return;
    }
    if (cj.subpageflag != 2)
        return;
    if (cj.subpageRL2.trimmed().isEmpty() || !ContainsNoCase(cj.subpageRL2, u"<%fileid%>"))
        return ruleProblem(QStringLiteral("错误：数据分页-逻辑方式中当前网址分解规则未填或无效"),
                           QStringLiteral("提示：请检查采集规则-数据分页-逻辑方式中的当前网址分解栏"));
    if (cj.subpagestart.isEmpty())
        return ruleProblem(QStringLiteral("错误：数据分页-逻辑方式中分页增量起始编号未填"),
                           QStringLiteral("提示：请检查采集规则-数据分页-逻辑方式中的分页增量起始编号栏"));
    if (cj.subpageend.isEmpty())
        return ruleProblem(QStringLiteral("错误：数据分页-逻辑方式中分页增量结束编号未填"),
                           QStringLiteral("提示：请检查采集规则-数据分页-逻辑方式中的分页增量结束编号栏"));
    if (cj.subpageurl2.isEmpty() || !ContainsNoCase(cj.subpageurl2, u"<%fileid%>"))
        return ruleProblem(QStringLiteral("错误：数据分页-逻辑方式中分页网址合成规则未填或无效"),
                           QStringLiteral("提示：请检查采集规则-数据分页-逻辑方式中的分页网址合成栏"));
    BuildPageUrls(file, urls);
    // Only the first page in the list means nothing to fetch, e.g. when every counter repeated the
    // first address.
    if (urls.size() < 2)
        return;
    for (qsizetype i = 1; i < urls.size(); ++i) {
        if (ctx.run.stop)
            return;
        const QString text = fetchPaginationPage(ctx, file, urls.at(i), urls.at(i - 1), false);
        if (text.isEmpty())
            return;
        // An invalid page ends the walk before its matches are appended; the last page's matches
        // are still appended before the walk ends.
        if (!IsValidPaginationPage(cj, text)) {
            LogLine(Pane::Info, QStringLiteral("提示：非有效分页"));
            return;
        }
        AppendPageMatches(file, text);
        if (!cj.subpageendcode.isEmpty() && IsLastPaginationPage(cj, text)) {
            LogLine(Pane::Info, QStringLiteral("提示：已到达尾页"));
            return;
        }
    }
}

} // namespace mossgrove
