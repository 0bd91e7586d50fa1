#include "storage/validators.h"

#include "rules/blocks.h"
#include "rules/codepage.h"

namespace mossgrove {

namespace {

const QString kFileId = QStringLiteral("<%fileid%>");

template <typename Record>
int fail(Record& rec, int code, const QString& message)
{
    rec.error = message;
    return code;
}

} // namespace

int ValidatePlan(TRDataPlan& plan)
{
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

PageCheck CheckCollectionPage(const TRDataCj& rule, int level)
{
    const QStringList pages = SplitLines(rule.pagesname);
    if (level <= 0 || level > pages.size() || TrimControl(pages.at(level - 1)).isEmpty())
        return {6, QStringLiteral("检查采集页设置过程出现异常")};
    const QString page = TrimControl(pages.at(level - 1));
    const bool hasItems = !TrimControl(ExtractBlock(page, rule.pagesitem)).isEmpty();
    const QString linkRule = TrimControl(ExtractBlock(page, rule.pagesrule));
    const QString linkUrl = TrimControl(ExtractBlock(page, rule.pagesurl));
    const bool hasLink = !linkRule.isEmpty() && linkRule.contains(kFileId, Qt::CaseInsensitive) &&
                         (linkUrl.isEmpty() || linkUrl.contains(kFileId, Qt::CaseInsensitive));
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

int ValidateCollectionRule(TRDataCj& rule, const QString& planName)
{
    int code = 0;
    if (!rule.loaded)
        code = fail(rule, 1, QStringLiteral("未找到方案 %1 所选择的采集规则！").arg(planName));
    else if (rule.Urllist.isEmpty())
        code = fail(rule, 2, QStringLiteral("采集规则（%1）的“列表网址”未填，请修改！").arg(rule.name));
    else if (rule.RLlisttitle.isEmpty())
        code = fail(rule, 3, QStringLiteral("采集规则（%1）的“列表分析规则”未填，请修改！").arg(rule.name));
    else if (rule.pagesname.isEmpty())
        code = fail(rule, 4, QStringLiteral("采集规则（%1）的采集页面未设置，请修改！").arg(rule.name));
    // The page levels are always checked, last level first, and a failing level
    // replaces whatever was found above.
    for (int level = static_cast<int>(SplitLines(rule.pagesname).size()); level >= 1; --level) {
        const PageCheck check = CheckCollectionPage(rule, level);
        if (check.code > 2)
            return fail(rule, 5, check.message);
    }
    return code;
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
    if (rule.isreply && rule.URLreply.isEmpty())
        return fail(rule, 4, QStringLiteral("发布规则（%1）的“回复网址”未设置，请修改！").arg(rule.name));
    return 0;
}

} // namespace mossgrove
