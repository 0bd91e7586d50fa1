// Proposals as the wizard and the console use them: fetched from a web site, checked on
// the list's second page, corrected by a click, saved as a collection rule.

#include "../run/fakes.h"
#include "engine/enginecontext.h"
#include "engine/propose/listrules.h"
#include "engine/propose/propose.h"
#include "propose/proposefixtures.h"
#include "storage/loaders.h"
#include "support/loopbackserver.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

using namespace mossgrove;
using namespace mossgrove::test;

namespace {

// One test site: a local HTTP server, a temporary folder with its database, settings, run state
// and a fake clock, all bundled into the engine context that fetches go through.
struct Site
{
    LoopbackServer server;
    TestFolder folder;
    ProgramSettings settings;
    RunState run;
    FakeClock clock;
    // Members are built in declaration order, so ctx is built after the folder, settings, run and
    // clock it is given. Moving it above them would hand it members not yet built.
    EngineContext ctx{folder.db(), settings, run, clock, folder.path()};

    // Full address of path on the local server.
    QString url(const char* path) const { return QString::fromUtf8(server.url(path)); }
};

// Address used only for parsing and resolving links; nothing is fetched from it.
const QString kPage = QStringLiteral("http://site.example/col/list.html");

// A list whose sticky entry is marked up apart from the others, and whose last entry
// links to the column instead of an article.
const QString kStickyList = QStringLiteral(
    "<html><body><div class=\"nav\"><a href=\"/\">首页</a> <a href=\"/col/\">新闻</a></div>\n"
    "<ul class=\"news\">\n"
    "<li class=\"top\"><b>[置顶]</b><a href=\"/a/100.html\" target=\"_blank\">本站年度专题报道合集</a></li>\n"
    "<li><a href=\"/a/1.html\" target=\"_blank\">城市公园新增三条步道</a></li>\n"
    "<li><a href=\"/a/2.html\" target=\"_blank\">图书馆延长周末开放时间</a></li>\n"
    "<li><a href=\"/a/3.html\" target=\"_blank\">老街改造工程进入收尾阶段</a></li>\n"
    "<li><a href=\"/a/4.html\" target=\"_blank\">高校毕业生就业形势分析</a></li>\n"
    "<li><a href=\"/col/more.html\">更多本地新闻请点击这里查看</a></li>\n"
    "</ul>\n"
    "<div class=\"hot\"><h3>热门文章</h3><ul><li><a href=\"/a/90.html\">年度十大新闻评选结果揭晓</a></li>"
    "<li><a href=\"/a/91.html\">专家解读最新住房政策</a></li><li><a "
    "href=\"/a/92.html\">这些食物冬天要多吃</a></li>"
    "</ul></div></body></html>");

// Prefixes each path with the site.example host, taking the path as Latin-1.
QStringList absolute(std::initializer_list<const char*> paths)
{
    QStringList out;
    for (const char* p : paths)
        out << QStringLiteral("http://site.example") + QString::fromLatin1(p);
    return out;
}

} // namespace

TEST(ListProposal, HoldsOnTheSecondPageFoundByThePagination)
{
    for (const char* layout : kLayouts) {
        for (const bool gbk : {false, true}) {
            SCOPED_TRACE(std::string(layout) + (gbk ? " GBK" : " UTF-8"));
            const QString name = QString::fromLatin1(layout);
            Site site;
            ASSERT_TRUE(site.server.ready());
            // Both list pages are served as bytes in the chosen code page, so fetching them
            // exercises decoding as well.
            site.server.fixture("/col/list.html", PageBytes(name, QStringLiteral("list.html"), gbk));
            site.server.fixture("/col/list_2.html", PageBytes(name, QStringLiteral("list_2.html"), gbk));
            const QString url = site.url("/col/list.html");

            QString error;
            // A default-constructed TRDataCj is the rule passed for the fetch; if the fetch fails,
            // the error text is shown with the failed assert.
            const std::optional<SamplePage> first = FetchProposalPage(site.ctx, TRDataCj(), url, &error);
            ASSERT_TRUE(first) << S(error);
            std::vector<ListProposal> proposals = ProposeLists(first->page, url);
            ASSERT_FALSE(proposals.empty());
            // The next page is found from the first page's pagination links, and it must be the
            // list_2 page the server holds.
            const QString next = FindNextListPage(first->page, url);
            ASSERT_EQ(S(next), S(site.url("/col/list_2.html")));
            const std::optional<SamplePage> second = FetchProposalPage(site.ctx, TRDataCj(), next);
            ASSERT_TRUE(second);
            // Checks the proposals against the second page, and the first one must be marked as
            // holding there.
            VerifyOnSecondPage(proposals, second->page, next);
            EXPECT_TRUE(proposals.front().verifiedOnSecondPage);
            // With the same rules the engine finds exactly the second page's articles.
            const propose::ListRun run = propose::RunListRules(
                second->page, next, {proposals.front().list, proposals.front().listTitle, {}});
            EXPECT_EQ(S(run.links.join(u'\n')),
                      S(ExpectedLinks(name, QStringLiteral("expected_2.txt"), next).join(u'\n')));
        }
    }
}

TEST(ListProposal, FindsTheNextListPageByItsLink)
{
    struct Case
    {
        const char* pagination;
        const char* next; // empty: none
    };
    // The second case resolves "?page=2" against list.html, and the link labelled as next wins
    // over the numbered 3. The last two cases expect no next page: one offers only a link back to
    // the page and a javascript link, and the other links to the next article.
    const Case cases[] = {
        {"<div class=\"pages\"><a href=\"list_1.html\">1</a> <a href=\"list_2.html\">2</a></div>",
         "list_2.html"},
        {"<a href=\"?page=3\">3</a> <a href=\"?page=2\">下一页 &raquo;</a>", "list.html?page=2"},
        {"<a href=\"p2.html\">Next ›</a>", "p2.html"},
        {"<a href=\"list.html\">下一页</a> <a href=\"javascript:void(0)\">2</a>", ""},
        {"<a href=\"/a/1.html\">下一篇：冬季取暖安全提示</a>", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pagination);
        const QString next = FindNextListPage(
            QStringLiteral("<html><body>%1</body></html>").arg(QString::fromUtf8(c.pagination)), kPage);
        // Non-empty expectations are resolved under the /col/ directory of kPage.
        EXPECT_EQ(S(next), *c.next ? "http://site.example/col/" + std::string(c.next) : std::string());
    }
}

TEST(ListProposal, FailsTheSecondPageWhenItsListIsMarkedUpOtherwise)
{
    const QString page = PageText(QStringLiteral("ul"), QStringLiteral("list.html"), false);
    QString redesigned = PageText(QStringLiteral("ul"), QStringLiteral("list_2.html"), false);
    // Renames the list's class on the second page only, so rules taken from the first page meet
    // other markup there.
    redesigned.replace(QStringLiteral("<ul class=\"news-list\">"), QStringLiteral("<ul class=\"list-v2\">"));
    std::vector<ListProposal> proposals = ProposeLists(page, kPage);
    ASSERT_FALSE(proposals.empty());
    VerifyOnSecondPage(proposals, redesigned, QStringLiteral("http://site.example/col/list_2.html"));
    EXPECT_FALSE(proposals.front().verifiedOnSecondPage);
}

TEST(ListCorrection, OneClickAddsAMissedEntryOrRemovesAWrongOne)
{
    const std::vector<ListProposal> proposals = ProposeLists(kStickyList, kPage);
    ASSERT_FALSE(proposals.empty());
    const QStringList proposed = proposals.front().links;
    // The sticky entry is missed, the column link taken for an entry.
    EXPECT_FALSE(proposed.contains(QStringLiteral("http://site.example/a/100.html")))
        << S(proposed.join(u' '));
    EXPECT_TRUE(proposed.contains(QStringLiteral("http://site.example/col/more.html")))
        << S(proposed.join(u' '));

    struct Case
    {
        const char* what;
        QStringList mustHave, mustNot;
        QStringList links;
    };
    // Links to keep or drop may be given as written in the page or as absolute URLs. The expected
    // results follow page order, with the sticky entry first.
    const Case cases[] = {
        {"missed sticky entry clicked (as written in the page)",
         {QStringLiteral("/a/100.html")},
         {},
         absolute({"/a/100.html", "/a/1.html", "/a/2.html", "/a/3.html", "/a/4.html", "/col/more.html"})},
        {"column link clicked as wrong (absolute)",
         {},
         {QStringLiteral("http://site.example/col/more.html")},
         absolute({"/a/1.html", "/a/2.html", "/a/3.html", "/a/4.html"})},
        {"both at once",
         {QStringLiteral("/a/100.html")},
         {QStringLiteral("/col/more.html")},
         absolute({"/a/100.html", "/a/1.html", "/a/2.html", "/a/3.html", "/a/4.html"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // mustHave links are added and mustNot links removed in a single call.
        const ListProposal p = CorrectList(kStickyList, kPage, c.mustHave, c.mustNot);
        EXPECT_EQ(S(p.links.join(u' ')), S(c.links.join(u' '))) << S(p.description) << "\n"
                                                                << S(p.list) << "\n"
                                                                << S(p.listTitle);
        // The links are what the engine's list analysis finds with the corrected rules.
        EXPECT_EQ(
            S(propose::RunListRules(kStickyList, kPage, {p.list, p.listTitle, p.urlFile}).links.join(u' ')),
            S(p.links.join(u' ')));
    }
}

TEST(ListCorrection, SaysWhyWhenNoRuleCanHonourTheClicks)
{
    // An advertisement written exactly like the articles: nothing in the markup tells
    // them apart.
    const QString page =
        QStringLiteral("<ul class=\"news\"><li><a href=\"/a/1.html\">城市公园新增三条步道</a></li>"
                       "<li><a href=\"/a/2.html\">图书馆延长周末开放时间</a></li>"
                       "<li><a href=\"http://ads.example.net/x\">冬季特惠家电大促销活动</a></li>"
                       "<li><a href=\"/a/3.html\">老街改造工程进入收尾阶段</a></li></ul>");
    // Dropping the ad would mean telling it apart from the articles, so the correction returns no
    // links and a non-empty description instead.
    const ListProposal p = CorrectList(page, kPage, {}, {QStringLiteral("http://ads.example.net/x")});
    EXPECT_TRUE(p.links.isEmpty()) << S(p.links.join(u' '));
    EXPECT_FALSE(p.description.isEmpty());
}

TEST(ProposedRule, SavedRuleLoadsWithTheProposedRulesAndArticlePage)
{
    Site site;
    const QString page = PageText(QStringLiteral("cards"), QStringLiteral("list.html"), true);
    const std::vector<ListProposal> lists = ProposeLists(page, kPage);
    ASSERT_FALSE(lists.empty());
    std::vector<SamplePage> samples;
    for (int i = 1; i <= 3; ++i)
        samples.push_back({QStringLiteral("http://site.example/p/%1.html").arg(i),
                           PageText(QStringLiteral("cards"), QStringLiteral("article%1.html").arg(i), true)});
    const ArticleProposal article = ProposeItems(samples);
    // The rule is built from the first list proposal and the article proposal; cookies are set
    // afterwards to check that they survive a save and a load.
    TRDataCj proposed = ProposedCollectionRule(QStringLiteral("卡片列表"), kPage, lists.front(), article);
    proposed.lgcookies = QStringLiteral("sid=abc; user=7");

    const SavedProposal first = SaveProposedRule(site.folder.db(), proposed);
    ASSERT_GT(first.id, 0) << S(first.error);
    // A second save never replaces the first.
    const SavedProposal again = SaveProposedRule(site.folder.db(), proposed);
    ASSERT_GT(again.id, 0) << S(again.error);
    EXPECT_NE(again.id, first.id);
    EXPECT_EQ(S(again.name), S(QStringLiteral("卡片列表(1)")));

    TRDataCj loaded;
    // The saved rule is loaded back by its id given as text.
    LoadCollectionRule(site.folder.db(), loaded, QString::number(first.id), false);
    ASSERT_TRUE(loaded.loaded) << S(loaded.error);
    EXPECT_EQ(S(loaded.RLlist), S(lists.front().list));
    EXPECT_EQ(S(loaded.RLlisttitle), S(lists.front().listTitle));
    EXPECT_EQ(S(loaded.Urllist), S(kPage));
    EXPECT_EQ(S(loaded.pagesname), "文章页");
    EXPECT_TRUE(loaded.pagesitem.contains(QStringLiteral("标题")) &&
                loaded.pagesitem.contains(QStringLiteral("正文")));
    // The stored per-item rules include the rule of the first proposed item.
    EXPECT_TRUE(loaded.userpararule.contains(article.items.front().rule)) << S(loaded.userpararule);
    EXPECT_EQ(S(loaded.RLpage), S(article.pagination));
    EXPECT_EQ(loaded.subpageflag, 1);
    EXPECT_TRUE(loaded.down);
    EXPECT_EQ(loaded.len_t, 1);
    EXPECT_EQ(loaded.lentl, 200);
    EXPECT_EQ(S(loaded.lgcookies), "sid=abc; user=7");
}
