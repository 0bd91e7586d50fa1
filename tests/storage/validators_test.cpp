/*
 * Exercises the checks made on a plan and on its collection, intermediate and publishing rules.
 * Each check returns a code, with 0 for no problem, and writes the user's message into the
 * record's error field. The collection page check works on one page level of a rule and returns a
 * code together with a message. The item placement check and the check URL warning return message
 * text, empty when there is nothing to report.
 */
#include "storage/validators.h"

#include <gtest/gtest.h>

using namespace mossgrove;

// The plan is checked first, then its collection, intermediate and publishing rules, and the first
// problem found gives the code. A missing publishing rule also gives code 3, with its own message.
TEST(Validators, PlanChecksInOrder)
{
    struct Case
    {
        bool loaded;
        std::optional<int> cj, mg, post;
        int code;
        const char* message;
    };
    const Case cases[] = {
        {false, 1, 1, 1, 1, "未找到选中的方案（P）！"},
        {true, std::nullopt, std::nullopt, 1, 2, "方案（P）的“采集规则”未设置，请修改！"},
        {true, 1, std::nullopt, std::nullopt, 3, "方案（P）的“中间规则”未设置，请修改！"},
        {true, 1, 1, std::nullopt, 3, "方案（P）的“发布规则”未设置，请修改！"},
        {true, 1, 1, 1, 0, ""},
    };
    for (const Case& c : cases) {
        TRDataPlan plan;
        plan.loaded = c.loaded;
        plan.name = QStringLiteral("P");
        plan.rulecj = c.cj;
        plan.rulemg = c.mg;
        plan.rulepost = c.post;
        EXPECT_EQ(ValidatePlan(plan), c.code);
        if (c.code) {
            EXPECT_EQ(plan.error, QString::fromUtf8(c.message));
        }
    }
}

namespace {

// Builds a loaded rule named R whose list URL and list title rule (containing <%fileid%>) already
// pass, so only the page texts vary. Page names are CRLF-separated, and items, rules and URLs are
// <@page@>…<@/page@> blocks.
TRDataCj pagesRule(const QString& names, const QString& items, const QString& rules, const QString& urls = {})
{
    TRDataCj cj;
    cj.loaded = true;
    cj.name = QStringLiteral("R");
    cj.Urllist = QStringLiteral("http://x/");
    cj.RLlisttitle = QStringLiteral("<%fileid%>");
    cj.pagesname = names;
    cj.pagesitem = items;
    cj.pagesrule = rules;
    cj.pagesurl = urls;
    return cj;
}

} // namespace

// level is a 1-based index into the page names. Codes: 0 means items and a link, 1 items on the
// last level, 4 items without a link below a page, 3 neither, 5 a link but no items on the last
// level, 2 a link but no items with a page below, and 6 a level out of range or a blank page name.
TEST(Validators, CollectionPageCheckTable)
{
    const QString items = QStringLiteral("<@p1@>标题<@/p1@>\r\n<@p2@>正文<@/p2@>");
    const QString link =
        QStringLiteral("<@p1@><a href=\"<%fileid%>\"><@/p1@>\r\n<@p2@><a href=\"<%fileid%>\"><@/p2@>");
    struct Case
    {
        const char* what;
        QString names, items, rules, urls;
        int level, code;
        const char* message;
    };
    // A link counts only if its rule contains <%fileid%>. A URL given for the page must contain it
    // too, in any letter case, or the link is void.
    const Case cases[] = {
        {"items and link", "p1\r\np2", items, link, {}, 1, 0, ""},
        {"items, last level, no link", "p1", items, {}, {}, 1, 1, ""},
        {"items, no link, not last", "p1\r\np2", items, {}, {}, 1, 4, "第1层采集页无下级页面规则"},
        {"no items, no link", "p1\r\np3", items, {}, {}, 2, 3, "第2层采集页无下属数据项无下级页面规则"},
        {"no items, link, last", "p3", {}, "<@p3@><%fileid%><@/p3@>", {}, 1, 5, "第1层采集页无下属数据项"},
        {"no items, link, not last", "p3\r\np1", {}, "<@p3@><%fileid%><@/p3@>", {}, 1, 2, ""},
        {"link rule without fileid",
         "p1\r\np2",
         items,
         "<@p1@><a><@/p1@>",
         {},
         1,
         4,
         "第1层采集页无下级页面规则"},
        {"url without fileid voids the link", "p1\r\np2", items, link, "<@p1@>http://x/<@/p1@>", 1, 4,
         "第1层采集页无下级页面规则"},
        {"url with fileid", "p1\r\np2", items, link, "<@p1@>http://x/<%FILEID%><@/p1@>", 1, 0, ""},
        {"level beyond the lines", "p1", items, {}, {}, 2, 6, "检查采集页设置过程出现异常"},
        {"level zero", "p1", items, {}, {}, 0, 6, "检查采集页设置过程出现异常"},
        {"blank page name", "p1\r\n  ", items, {}, {}, 2, 6, "检查采集页设置过程出现异常"},
    };
    for (const Case& c : cases) {
        const PageCheck check = CheckCollectionPage(pagesRule(c.names, c.items, c.rules, c.urls), c.level);
        EXPECT_EQ(check.code, c.code) << c.what;
        EXPECT_EQ(check.message, QString::fromUtf8(c.message)) << c.what;
    }
}

// Checks are remembered with the texts they were made from: a rule that differs from one
// checked before in any one of them, or a level asked for after another, is checked anew.
TEST(Validators, CollectionPageCheckFollowsEveryTextItDependsOn)
{
    const QString items = QStringLiteral("<@p1@>标题<@/p1@>");
    const QString link = QStringLiteral("<@p1@><%fileid%><@/p1@>");
    const QString names = QStringLiteral("p1\r\np2");
    struct Case
    {
        const char* what;
        TRDataCj rule;
        int level, code;
    };
    const Case cases[] = {
        {"items and link", pagesRule(names, items, link), 1, 0},
        {"other items", pagesRule(names, QStringLiteral("<@p2@>标题<@/p2@>"), link), 1, 2},
        {"other link rule", pagesRule(names, items, QStringLiteral("<@p1@>x<@/p1@>")), 1, 4},
        {"other link url", pagesRule(names, items, link, QStringLiteral("<@p1@>http://x/<@/p1@>")), 1, 4},
        {"other page names", pagesRule(QStringLiteral("p1"), items, link), 1, 0},
        {"other page names, level 2", pagesRule(QStringLiteral("p2\r\np1"), items, link), 2, 0},
        {"other level", pagesRule(names, items, link), 2, 3},
    };
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases)
            EXPECT_EQ(CheckCollectionPage(c.rule, c.level).code, c.code) << c.what << " round " << round;
    }
}

// Codes follow the order of the checks: rule loaded (1), list URL (2), list title rule (3), pages
// (4).
TEST(Validators, CollectionRuleOrderAndPageOverride)
{
    const QString items = QStringLiteral("<@p1@>标题<@/p1@>");
    TRDataCj ok = pagesRule(QStringLiteral("p1"), items, {});
    EXPECT_EQ(ValidateCollectionRule(ok, QStringLiteral("P")), 0);

    TRDataCj missing;
    EXPECT_EQ(ValidateCollectionRule(missing, QStringLiteral("P")), 1);
    EXPECT_EQ(missing.error, QStringLiteral("未找到方案 P 所选择的采集规则！"));

    TRDataCj noList = pagesRule(QStringLiteral("p1"), items, {});
    noList.Urllist.clear();
    EXPECT_EQ(ValidateCollectionRule(noList, QStringLiteral("P")), 2);
    EXPECT_EQ(noList.error, QStringLiteral("采集规则（R）的“列表网址”未填，请修改！"));

    TRDataCj noTitle = pagesRule(QStringLiteral("p1"), items, {});
    noTitle.RLlisttitle.clear();
    EXPECT_EQ(ValidateCollectionRule(noTitle, QStringLiteral("P")), 3);
    EXPECT_EQ(noTitle.error, QStringLiteral("采集规则（R）的“列表分析规则”未填，请修改！"));

    TRDataCj noPages = pagesRule({}, {}, {});
    EXPECT_EQ(ValidateCollectionRule(noPages, QStringLiteral("P")), 4);
    EXPECT_EQ(noPages.error, QStringLiteral("采集规则（R）的采集页面未设置，请修改！"));

    // Two pages where the first has no link to the second: the page check wins even
    // over an earlier problem.
    TRDataCj twoPages =
        pagesRule(QStringLiteral("p1\r\np2"), items + QStringLiteral("\r\n<@p2@>正文<@/p2@>"), {});
    // Clearing Urllist would give code 2, but the failing page check takes precedence and gives 5
    // with the page message.
    twoPages.Urllist.clear();
    EXPECT_EQ(ValidateCollectionRule(twoPages, QStringLiteral("P")), 5);
    EXPECT_EQ(twoPages.error, QStringLiteral("第1层采集页无下级页面规则"));
}

TEST(Validators, IntermediateAndPublishingRules)
{
    TRDataKey key;
    // A default TRDataKey is not loaded. Setting loaded is enough for code 0.
    EXPECT_EQ(ValidateIntermediateRule(key, QStringLiteral("P")), 1);
    EXPECT_EQ(key.error, QStringLiteral("未找到方案 P 所选择的中间规则！"));
    key.loaded = true;
    EXPECT_EQ(ValidateIntermediateRule(key, QStringLiteral("P")), 0);

    struct Case
    {
        bool loaded;
        const char* url;
        const char* title;
        bool reply;
        const char* replyUrl;
        int code;
        const char* message;
    };
    // The reply URL is required only when isreply is set.
    const Case cases[] = {
        {false, "", "", false, "", 1, "未找到方案 P 所选择的发布规则！"},
        {true, "", "", false, "", 2, "发布规则（W）的“发布网址”未设置，请修改！"},
        {true, "http://t/post", "", false, "", 3, "发布规则（W）的“标题参数名”未设置，请修改！"},
        {true, "http://t/post", "title", true, "", 4, "发布规则（W）的“回复网址”未设置，请修改！"},
        {true, "http://t/post", "title", true, "http://t/reply", 0, ""},
        {true, "http://t/post", "title", false, "", 0, ""},
    };
    for (const Case& c : cases) {
        TRDataPost post;
        post.loaded = c.loaded;
        post.name = QStringLiteral("W");
        post.URLpost = QString::fromUtf8(c.url);
        post.ptitle = QString::fromUtf8(c.title);
        post.isreply = c.reply;
        post.URLreply = QString::fromUtf8(c.replyUrl);
        EXPECT_EQ(ValidatePublishingRule(post, QStringLiteral("P")), c.code) << c.message;
        if (c.code) {
            EXPECT_EQ(post.error, QString::fromUtf8(c.message));
        }
    }
}

TEST(Validators, ItemPlacementNamesTheItemsNoPageCollects)
{
    struct Case
    {
        const char* what;
        QString names, pagesitem;
        QString message;
    };
    // The first case shows that 缩略图, 标题 and 文章网址 need no page. Only 正文 and 作者 must be placed.
    const QString items = QStringLiteral("缩略图\r\n标题\r\n正文\r\n作者\r\n文章网址");
    const Case cases[] = {
        {"every item on a page; list items need none",
         QStringLiteral("p1\r\np2"),
         QStringLiteral("<@p1@>正文<@/p1@>\r\n<@p2@>作者<@/p2@>"),
         {}},
        {"one item on no page", QStringLiteral("p1"), QStringLiteral("<@p1@>正文<@/p1@>"),
         QStringLiteral(
             "数据项“作者”没有放到任何采集页上，不会被采集。\r\n请在“采集页”中把它们加入要采集的页面。")},
        {"a block of a page that is not listed collects nothing", QStringLiteral("p1"),
         QStringLiteral("<@p1@>正文<@/p1@>\r\n<@old@>作者<@/old@>"),
         QStringLiteral(
             "数据项“作者”没有放到任何采集页上，不会被采集。\r\n请在“采集页”中把它们加入要采集的页面。")},
        {"no page", QString(), QString(),
         QStringLiteral("采集规则（R）的采集页面未设置，请修改！\r\n请在“采集页”中增加页面，并把数据项“正文”"
                        "、“作者”放到页面上。")},
        {"blank page lines are no page", QStringLiteral(" \r\n"), QString(),
         QStringLiteral("采集规则（R）的采集页面未设置，请修改！\r\n请在“采集页”中增加页面，并把数据项“正文”"
                        "、“作者”放到页面上。")},
    };
    for (const Case& c : cases) {
        TRDataCj rule = pagesRule(c.names, c.pagesitem, {});
        rule.userparaname = items;
        EXPECT_EQ(CollectionItemPlacementProblem(rule), c.message) << c.what;
    }
    // The same message the plan editor shows for a rule without pages.
    TRDataCj none = pagesRule({}, {}, {});
    none.userparaname = QStringLiteral("标题");
    EXPECT_EQ(ValidateCollectionRule(none, QStringLiteral("P")), 4);
    EXPECT_EQ(CollectionItemPlacementProblem(none), none.error);
}

TEST(Validators, CheckUrlWithoutTheTitleIsWarnedAbout)
{
    // A blank URL gets no warning. A <%title%> marker in any letter case also gets none. Without
    // the marker, the warning adds noRequest when nothing follows the '?' or there is no '?', and
    // always ends with the example.
    const QString example = QStringLiteral("\r\n例如：http://www.site.com/chk.php?title=<%title%>");
    const QString noTitle =
        QStringLiteral("检查网址中没有文章标题标记<%title%>，目标网站无法得知要检查哪篇文章。");
    const QString noRequest = QStringLiteral("\r\n检查网址没有参数时不发出检查请求，每篇文章都将检查失败。");
    const std::pair<QString, QString> cases[] = {
        {QString(), QString()},
        {QStringLiteral("  "), QString()},
        {QStringLiteral("http://t/chk.php?title=<%title%>"), QString()},
        {QStringLiteral("http://t/chk.php?t=<%TITLE%>&x=1"), QString()},
        {QStringLiteral("http://t/check"), noTitle + noRequest + example},
        {QStringLiteral("http://t/check?"), noTitle + noRequest + example},
        {QStringLiteral("http://t/chk.php?site=1"), noTitle + example},
    };
    for (const auto& [url, warning] : cases)
        EXPECT_EQ(CheckUrlWarning(url), warning) << url.toStdString();
}
