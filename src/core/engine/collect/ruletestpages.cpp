// The rule editor's tests on pasted page sources and typed addresses: data items, the
// next collection page, pagination and tidy groups.

#include "engine/collect/articlepages.h"
#include "engine/collect/dataitems.h"
#include "engine/collect/pagination.h"
#include "engine/collect/ruletest.h"
#include "engine/collect/ruletestreport.h"
#include "engine/enginecontext.h"
#include "rules/blocks.h"
#include "rules/codepage.h"
#include "rules/textsearch.h"
#include "rules/tidy.h"
#include "storage/article.h"

#include <algorithm>
#include <limits>

namespace mossgrove {

using ruletest::EngineScope;
using ruletest::Report;

namespace {

// Shared failure messages: no page source given, and no data.
const QString kNoSource = QStringLiteral("没有输入用于测试的网页源代码");
const QString kNoData = QStringLiteral("无数据");
// How many pagination addresses the logic-mode preview shows.
constexpr int kPreviewCount = 100;

bool blank(const QString& s)
{
    return s.trimmed().isEmpty();
}

// Accepts surrounding whitespace and any text that parses as a 64-bit integer.
bool isNumber(const QString& text)
{
    bool ok = false;
    text.trimmed().toLongLong(&ok);
    return ok;
}

// Whether a name is one of the rule's: a line of its name list or a block of one of
// its block lists. A name the rule does not know counts as no selection.
bool knownName(const QString& name, const QString& lines, std::initializer_list<const QString*> blockLists)
{
    // Both name lists and block names are compared after control characters are trimmed, with case
    // ignored.
    for (const QString& line : SplitLines(lines)) {
        if (TrimControl(line).compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    for (const QString* list : blockLists) {
        for (const NamedBlock& b : SplitBlocks(*list)) {
            if (TrimControl(b.name).compare(name, Qt::CaseInsensitive) == 0)
                return true;
        }
    }
    return false;
}

void reportTidyProblems(Report& report, const QList<TidyProblem>& problems)
{
    for (const TidyProblem& p : problems)
        report.warn(QStringLiteral(">>警告：整理规则“") + p.find + QStringLiteral("”未能执行：") + p.error);
}

} // namespace

bool TestDataItem(EngineContext& ctx, const TRDataCj& rule, const QString& item, const QString& source,
                  LogSink& out)
{
    Report report(out);
    EngineScope scope(ctx.run, out);
    const QString name = TrimControl(item);
    // The item must be named in userparaname or be a block of userpararule or userparaflag.
    if (name.isEmpty() || !knownName(name, rule.userparaname, {&rule.userpararule, &rule.userparaflag}))
        return report.fail(QStringLiteral("请选择需要测试的数据项"));
    if (blank(source))
        return report.fail(kNoSource);

    // The item as the article loader makes it, read from the pasted source as its page.
    TRParaItem it;
    it.name = name;
    it.rule = ExtractBlock(name, rule.userpararule);
    if (ctx.settings.base.istrimrule)
        it.rule = TrimControl(it.rule);
    ParseItemOptions(ExtractBlock(name, rule.userparaflag), it);
    // pageIndex 1 with an empty slot 0 in pageSources and pageUrls makes the pasted source the
    // item's page, and testurl its address.
    it.pageIndex = 1;
    TRDataFile file;
    file.cj = rule;
    file.pageSources = {QString(), source};
    file.pageUrls = {QString(), rule.testurl.trimmed()};

    QString value = ExtractItemValue(it, file);
    report.line(QStringLiteral(">>") + name + QStringLiteral("数据项分析结果："), LogColour::Blue);
    // A blank result is reported in red but is not a failure; the tidy step still runs on it.
    if (blank(value))
        report.line(QStringLiteral("结果为空值或无匹配，请检查数据项采集规则"), LogColour::Red);
    else
        report.line(value);
    report.end();

    // Without a tidy group the test ends after the raw value.
    if (TrimControl(it.tidyGroup).isEmpty()) {
        report.line(QStringLiteral("未关联整理组"), LogColour::Green);
        report.end();
        return true;
    }
    QList<TidyProblem> problems;
    // Tidy rules that cannot run are collected and reported as warnings, and the tidied value is
    // shown anyway.
    value = ApplyTidyGroup(rule.zhengliitem, value, it.tidyGroup, nullptr, ctx.clock, &problems);
    reportTidyProblems(report, problems);
    report.block(QStringLiteral(">>") + name + QStringLiteral("数据项整理结果："), value, LogColour::Blue);
    return true;
}

bool TestNextPage(EngineContext& ctx, const TRDataCj& rule, const QString& level, const QString& source,
                  LogSink& out)
{
    Report report(out);
    EngineScope scope(ctx.run, out);
    const QString name = TrimControl(level);
    if (name.isEmpty() || !knownName(name, rule.pagesname, {&rule.pagesrule, &rule.pagesurl}))
        return report.fail(QStringLiteral("请选择需要测试的页面"));
    if (blank(source))
        return report.fail(kNoSource);
    TRDataFile file;
    file.cj = rule;
    const std::optional<QByteArray> next =
        NextLevelUrl(file, name, source, ToNarrow(rule.testurl.trimmed()), ctx.settings.base.istrimrule);
    return next ? true : report.fail(kNoData);
}

bool TestPagination(EngineContext& ctx, const TRDataCj& rule, PaginationTest depth, const QString& source,
                    LogSink& out)
{
    Report report(out);
    EngineScope scope(ctx.run, out);
    // The test needs the page the pagination belongs to, even though it does not read it.
    if (TrimControl(rule.spfrompage).isEmpty())
        return report.fail(QStringLiteral("未选择所属采集页"));
    // Each depth needs the rule its own stage adds; the area rule may be blank at deeper depths,
    // as PaginationArea then takes the whole source.
    if (depth == PaginationTest::Area && blank(rule.RLpage))
        return report.fail(QStringLiteral("未填写分页区域规则"));
    if (depth != PaginationTest::Area && blank(rule.RLpageurl))
        return report.fail(QStringLiteral("未填写分页链接规则"));
    if (depth == PaginationTest::Url && blank(rule.URLpage))
        return report.fail(QStringLiteral("未填写分页网址合成规则"));
    if (blank(source))
        return report.fail(kNoSource);

    const std::optional<QString> area = PaginationArea(rule, source);
    if (!area)
        return report.fail(kNoData);
    if (depth == PaginationTest::Area)
        return true;
    const QString links = PaginationLinks(rule, *area);
    if (links.isEmpty())
        return report.fail(kNoData);
    if (depth == PaginationTest::Links)
        return true;
    // testurl stands as the first page that links resolve against, and only the added addresses
    // are shown; a link resolving to testurl itself adds nothing.
    QStringList urls{rule.testurl.trimmed()};
    AppendPaginationUrls(rule, links, urls);
    report.block(QStringLiteral(">>分页网址合成结果:"), urls.mid(1).join(QStringLiteral("\r\n")),
                 LogColour::Blue);
    return true;
}

bool TestUrlDecomposition(EngineContext& ctx, const TRDataCj& rule, const QString& url, LogSink& out)
{
    Report report(out);
    EngineScope scope(ctx.run, out);
    if (blank(rule.subpageRL2))
        return report.fail(QStringLiteral("未填写网址分解规则"));
    if (blank(url))
        return report.fail(QStringLiteral("没有输入用于测试的网址"));
    // DecomposePageUrl writes its own result or warning; only an empty part fails here.
    return DecomposePageUrl(rule, url.trimmed()).isEmpty() ? report.fail(kNoData) : true;
}

bool TestLogicUrls(EngineContext& ctx, const TRDataCj& rule, const QString& stepText, LogSink& out)
{
    Report report(out);
    EngineScope scope(ctx.run, out);
    // Start, end and step are trimmed before the checks, so whitespace alone counts as not filled
    // in.
    const QString start = rule.subpagestart.trimmed();
    const QString end = rule.subpageend.trimmed();
    const QString step = stepText.trimmed();
    if (start.isEmpty())
        return report.fail(QStringLiteral("未填写分页增量起始编号"));
    if (!isNumber(start))
        return report.fail(QStringLiteral("分页增量起始编号必须为数字"));
    if (end.isEmpty())
        return report.fail(QStringLiteral("未填写分页增量结束编号"));
    if (!isNumber(end))
        return report.fail(QStringLiteral("分页增量结束编号必须为数字"));
    if (step.isEmpty())
        return report.fail(QStringLiteral("未填写分页增量步长"));
    if (!isNumber(step))
        return report.fail(QStringLiteral("分页增量步长必须为数字"));
    if (blank(rule.subpageurl2))
        return report.fail(QStringLiteral("未填写分页网址合成规则"));
    // The counters the engine itself walks (PageCounters), not a step label's: a label
    // clamps its last value to the end number, which would show a page the engine never
    // fetches when the step does not divide the range.
    const int stepValue = int(std::clamp<qint64>(step.toLongLong(), 1, std::numeric_limits<int>::max()));
    QString preview;
    // Only <%step%> is filled in the preview, so <%fileid%> and relative addresses are shown as
    // typed.
    for (const QString& counter : PageCounters(start, end, stepValue, kPreviewCount))
        preview += ReplaceNoCase(rule.subpageurl2, u"<%step%>", counter) + QStringLiteral("\r\n");
    report.block(QStringLiteral(">>分页网址合成结果部分预览："), preview);
    return true;
}

bool TestTidyGroup(EngineContext& ctx, const TRDataCj& rule, const QString& group, const QString& data,
                   LogSink& out)
{
    Report report(out);
    EngineScope scope(ctx.run, out);
    const QString name = TrimControl(group);
    if (name.isEmpty() || !knownName(name, rule.zhengliname, {&rule.zhengliitem}))
        return report.fail(QStringLiteral("请选择整理组"));
    // The group's block is trimmed and parsed into its replacement rules before the data is
    // checked.
    const QList<TidyRule> rules = ParseTidyRules(TrimControl(ExtractBlock(name, rule.zhengliitem)));
    for (qsizetype i = 0; i < rules.size(); ++i) {
        // A rule with a blank find text is reported by its position counted from 1.
        if (blank(rules.at(i).find))
            return report.fail(QStringLiteral("规则不能为空，请修改第") + QString::number(i + 1) +
                               QStringLiteral("条替换规则"));
    }
    // Only fully empty data fails; whitespace alone is tidied like any other data.
    if (data.isEmpty())
        return report.fail(QStringLiteral("请在下栏粘贴需要进行整理的测试数据"));
    QList<TidyProblem> problems;
    const QString value = ApplyTidyGroup(rule.zhengliitem, data, name, nullptr, ctx.clock, &problems);
    reportTidyProblems(report, problems);
    report.block(QStringLiteral(">>整理结果："), value);
    return true;
}

} // namespace mossgrove
