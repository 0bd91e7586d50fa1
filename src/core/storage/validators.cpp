/*
 * Checks a plan and its collection, intermediate and publishing rules before they are used. Each
 * Validate function returns 0 when the record passes; otherwise it returns a code and writes the
 * message into the record's error field. Collection page levels go through CheckCollectionPage,
 * which keeps per-thread results of checkPage keyed on the page texts and the level. The other
 * functions return warning texts, about data items placed on no page and about check URLs without
 * a title marker, and return an empty text when there is nothing to report.
 */
#include "storage/validators.h"

#include "rules/blocks.h"
#include "rules/codepage.h"

#include <vector>

namespace mossgrove {

namespace {

// A page's link rule, and its link URL when one is set, must contain this marker for the page to
// lead to a lower level.
const QString kFileId = QStringLiteral("<%fileid%>");

QString noPagesMessage(const TRDataCj& rule)
{
    return QStringLiteral("采集规则（%1）的采集页面未设置，请修改！").arg(rule.name);
}

QString quotedList(const QStringList& names)
{
    return QStringLiteral("“") + names.join(QStringLiteral("”、“")) + QStringLiteral("”");
}

template <typename Record> int fail(Record& rec, int code, const QString& message)
{
    // Stores the message in the record and hands back the code.
    rec.error = message;
    return code;
}

} // namespace

int ValidatePlan(TRDataPlan& plan)
{
    // Checks run in this order and the first missing part decides the code; a missing intermediate
    // rule and a missing publishing rule both return 3.
    if (!plan.loaded)
        return fail(plan, 1, QStringLiteral("未找到选中的方案（%1）！").arg(plan.name));
    if (!plan.rulecj)
        return fail(plan, 2, QStringLiteral("方案（%1）的“采集规则”未设置，请修改！").arg(plan.name));
    if (!plan.rulemg)
        return fail(plan, 3, QStringLiteral("方案（%1）的“中间规则”未设置，请修改！").arg(plan.name));
    if (!plan.rulepost)
        return fail(plan, 3, QStringLiteral("方案（%1）的“发布规则”未设置，请修改！").arg(plan.name));
    return 0;
}

namespace {

PageCheck checkPage(const TRDataCj& rule, int level)
{
    const QStringList pages = SplitLines(rule.pagesname);
    // Levels count from 1; a level outside the page list, or a blank page name, gives code 6.
    if (level <= 0 || level > pages.size() || TrimControl(pages.at(level - 1)).isEmpty())
        return {6, QStringLiteral("检查采集页设置过程出现异常")};
    const QString page = TrimControl(pages.at(level - 1));
    const bool hasItems = !TrimControl(ExtractBlock(page, rule.pagesitem)).isEmpty();
    const QString linkRule = TrimControl(ExtractBlock(page, rule.pagesrule));
    const QString linkUrl = TrimControl(ExtractBlock(page, rule.pagesurl));
    const bool hasLink = !linkRule.isEmpty() && linkRule.contains(kFileId, Qt::CaseInsensitive) &&
                         (linkUrl.isEmpty() || linkUrl.contains(kFileId, Qt::CaseInsensitive));
    // Codes: 0 means items and a link, 1 items on the last level, and 2 only a link above the last
    // level; 3, 4 and 5 are the cases their messages name. Example: with pages "列表页" and "内容页",
    // items but no link on 内容页 give 1 at level 2.
    const bool last = level == pages.size();
    if (hasItems) {
        if (hasLink)
            return {0, {}};
        if (last)
            return {1, {}};
        return {4, QStringLiteral("第%1层采集页无下级页面规则").arg(level)};
    }
    if (!hasLink)
        return {3, QStringLiteral("第%1层采集页无下属数据项无下级页面规则").arg(level)};
    if (last)
        return {5, QStringLiteral("第%1层采集页无下属数据项").arg(level)};
    return {2, {}};
}

// The checks last made, with every text they were made from. Each article loads its rule
// afresh and checks its pages again, and a page's check, three patterns built and matched,
// depends on nothing but these texts and the level: a check is reused only when all of
// them are equal, so an edited rule is checked afresh.
struct PageCheckMemo
{
    struct Entry
    {
        // The texts are copies, so editing the rule makes madeFrom fail.
        QString pagesname, pagesitem, pagesrule, pagesurl;
        int level = 0;
        PageCheck check;

        bool madeFrom(const TRDataCj& rule, int atLevel) const
        {
            return level == atLevel && pagesname == rule.pagesname && pagesitem == rule.pagesitem &&
                   pagesrule == rule.pagesrule && pagesurl == rule.pagesurl;
        }
    };
    // A few rules of a few levels each; beyond that the oldest entry makes room.
    static constexpr size_t kMaxEntries = 32;
    std::vector<Entry> entries;
    // The slot that the next entry overwrites once the vector is full.
    size_t next = 0;
};

} // namespace

PageCheck CheckCollectionPage(const TRDataCj& rule, int level)
{
    // Each thread keeps its own memo, so no lock is needed.
    thread_local PageCheckMemo memo;
    for (const PageCheckMemo::Entry& e : memo.entries) {
        if (e.madeFrom(rule, level))
            return e.check;
    }
    PageCheckMemo::Entry e{rule.pagesname, rule.pagesitem, rule.pagesrule,
                           rule.pagesurl,  level,          checkPage(rule, level)};
    const PageCheck check = e.check;
    if (memo.entries.size() < PageCheckMemo::kMaxEntries) {
        memo.entries.push_back(std::move(e));
    } else {
        // Once there are 32 entries, the 33rd new check replaces entry 0, the 34th replaces entry
        // 1, and so on round the ring.
        memo.entries[memo.next] = std::move(e);
        memo.next = (memo.next + 1) % PageCheckMemo::kMaxEntries;
    }
    return check;
}

int ValidateCollectionRule(TRDataCj& rule, const QString& planName)
{
    int code = 0;
    // Only the first failing field check sets the code.
    if (!rule.loaded)
        code = fail(rule, 1, QStringLiteral("未找到方案 %1 所选择的采集规则！").arg(planName));
    else if (rule.Urllist.isEmpty())
        code = fail(rule, 2, QStringLiteral("采集规则（%1）的“列表网址”未填，请修改！").arg(rule.name));
    else if (rule.RLlisttitle.isEmpty())
        code = fail(rule, 3, QStringLiteral("采集规则（%1）的“列表分析规则”未填，请修改！").arg(rule.name));
    else if (rule.pagesname.isEmpty())
        code = fail(rule, 4, noPagesMessage(rule));
    // The page levels are always checked, last level first, and a failing level
    // replaces whatever was found above.
    for (int level = static_cast<int>(SplitLines(rule.pagesname).size()); level >= 1; --level) {
        // Going from the last level upward, the failure returned is that of the deepest failing
        // level, and it replaces any code above with 5. This loop also runs for a rule that failed
        // to load.
        const PageCheck check = CheckCollectionPage(rule, level);
        if (check.code > 2)
            return fail(rule, 5, check.message);
    }
    return code;
}

QStringList ItemsOnNoPage(const TRDataCj& rule)
{
    QStringList collected;
    // Items are gathered from the blocks of every non-blank page name.
    for (const QString& line : SplitLines(rule.pagesname)) {
        const QString page = TrimControl(line);
        if (page.isEmpty())
            continue;
        for (const QString& item : SplitLines(ExtractBlock(page, rule.pagesitem)))
            collected.append(TrimControl(item));
    }
    QStringList missing;
    for (const QString& line : SplitLines(rule.userparaname)) {
        const QString item = TrimControl(line);
        // Title, thumbnail and article URL are never reported; an item named twice is reported
        // once, in the order first seen.
        if (item.isEmpty() || item == items::kTitle || item == items::kThumbnail ||
            item == items::kArticleUrl)
            continue;
        if (!collected.contains(item) && !missing.contains(item))
            missing.append(item);
    }
    return missing;
}

QString CollectionItemPlacementProblem(const TRDataCj& rule)
{
    const QStringList missing = ItemsOnNoPage(rule);
    bool hasPage = false;
    for (const QString& line : SplitLines(rule.pagesname))
        hasPage = hasPage || !TrimControl(line).isEmpty();
    if (!hasPage) {
        QString message = noPagesMessage(rule);
        if (!missing.isEmpty())
            message += QStringLiteral("\r\n请在“采集页”中增加页面，并把数据项%1放到页面上。")
                           .arg(quotedList(missing));
        return message;
    }
    if (missing.isEmpty())
        return {};
    return QStringLiteral(
               "数据项%1没有放到任何采集页上，不会被采集。\r\n请在“采集页”中把它们加入要采集的页面。")
        .arg(quotedList(missing));
}

QString CheckUrlWarning(const QString& url)
{
    const QString trimmed = TrimControl(url);
    // A URL that contains <%title%>, in any case, gets no warning, and neither does an empty one.
    if (trimmed.isEmpty() || trimmed.contains(QStringLiteral("<%title%>"), Qt::CaseInsensitive))
        return {};
    const qsizetype query = trimmed.indexOf(u'?');
    // Parameters need an '=' after the '?': "chk.php?id=1" gets only the first warning line, while
    // "chk.php" also gets the second.
    const bool parameters = query >= 0 && trimmed.indexOf(u'=', query) > query;
    QString message = QStringLiteral("检查网址中没有文章标题标记<%title%>，目标网站无法得知要检查哪篇文章。");
    if (!parameters)
        message += QStringLiteral("\r\n检查网址没有参数时不发出检查请求，每篇文章都将检查失败。");
    return message + QStringLiteral("\r\n例如：http://www.site.com/chk.php?title=<%title%>");
}

int ValidateIntermediateRule(TRDataKey& rule, const QString& planName)
{
    if (!rule.loaded)
        return fail(rule, 1, QStringLiteral("未找到方案 %1 所选择的中间规则！").arg(planName));
    return 0;
}

int ValidatePublishingRule(TRDataPost& rule, const QString& planName)
{
    if (!rule.loaded)
        return fail(rule, 1, QStringLiteral("未找到方案 %1 所选择的发布规则！").arg(planName));
    if (rule.URLpost.isEmpty())
        return fail(rule, 2, QStringLiteral("发布规则（%1）的“发布网址”未设置，请修改！").arg(rule.name));
    if (rule.ptitle.isEmpty())
        return fail(rule, 3, QStringLiteral("发布规则（%1）的“标题参数名”未设置，请修改！").arg(rule.name));
    // The reply URL is required only when replying is switched on.
    if (rule.isreply && rule.URLreply.isEmpty())
        return fail(rule, 4, QStringLiteral("发布规则（%1）的“回复网址”未设置，请修改！").arg(rule.name));
    return 0;
}

} // namespace mossgrove
