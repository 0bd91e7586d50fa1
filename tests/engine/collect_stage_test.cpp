// The list stage and the article stage run by the run controller against the fixture
// site on a loopback server.

#include "collect_harness.h"
#include "rules/codepage.h"

#include <QFile>
#include <QSqlQuery>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>

using namespace mossgrove;
using namespace mossgrove::test;

namespace {

struct Row
{
    QString title;
    QString link;
    int errflag = 0;
    bool actionflag = false, postflag = false, chkflag = false;
};

// Returns every list row of a plan in ascending id order, so index 0 is the row stored first. The
// exec result is not checked, so a failed query leaves next() false and gives an empty vector.
std::vector<Row> rows(const QSqlDatabase& db, int planId)
{
    std::vector<Row> out;
    QSqlQuery q(db);
    q.prepare(
        QStringLiteral("SELECT title, link, errflag, actionflag, postflag, chkflag FROM list WHERE planid=:p "
                       "ORDER BY id"));
    q.bindValue(QStringLiteral(":p"), planId);
    q.exec();
    while (q.next())
        out.push_back({q.value(0).toString(), q.value(1).toString(), q.value(2).toInt(), ReadBool(q.value(3)),
                       ReadBool(q.value(4)), ReadBool(q.value(5))});
    return out;
}

// Counts the recorded requests whose path equals the argument exactly. The tests use it to prove a
// page was fetched once, twice or never.
int requestsFor(const LoopbackServer& server, const QByteArray& path)
{
    int n = 0;
    for (const HttpRequest& r : server.requests())
        n += r.path == path ? 1 : 0;
    return n;
}

// Prefix of the blue status line that ends with the number of rows a list stage stored. The tests
// append "5" or "0" to it.
const QString kStored = QStringLiteral("状态：采集列表结束，入库数量：");

} // namespace

// Three list stages: the first stores five rows, the second adds five from page two, and the third
// wraps to page one and stores none.
TEST(CollectStage, ListStagesStoreEachNewArticleOnce)
{
    ASSERT_FALSE(FixtureSite::SourceFolder().isEmpty());
    EngineHarness h;
    const QString plan = h.addPlan();
    const QString host = QString::fromUtf8(h.site.url(""));

    h.controller->ManualListStage();
    std::vector<Row> stored = rows(h.folder.db(), h.ids.plan);
    ASSERT_EQ(stored.size(), 5u);
    // Taken top down, stored bottom up: the first entry of the page has the highest id.
    for (int k = 0; k < 5; ++k) {
        // Because storage runs bottom up, k = 0 expects ListTitle(5) and /art/5.htm, and k = 4
        // expects entry 1.
        EXPECT_EQ(stored[k].title, FixtureSite::ListTitle(5 - k));
        EXPECT_EQ(stored[k].link, host + QStringLiteral("/art/%1.htm").arg(5 - k));
        EXPECT_FALSE(stored[k].actionflag);
    }
    EXPECT_TRUE(h.log.contains(kStored + QStringLiteral("5"), LogColour::Blue));
    // Each step line must appear in black. Streaming the line text into the failure message shows
    // which step was missing.
    for (const QString& line : {QStringLiteral("执行：获取列表网页地址"),
                                QStringLiteral("执行：采集列表网页 ") + host + QStringLiteral("/list_1.htm"),
                                QStringLiteral("执行：分析列表区域"), QStringLiteral("执行：分析列表项"),
                                QStringLiteral("执行：开始更新采集列表")})
        EXPECT_TRUE(h.log.contains(line, LogColour::Black)) << line.toStdString();

    // The step label advanced and was saved: the next stage reads the second page, whose
    // entry without a title keyword stays out.
    QSqlQuery q(h.folder.db());
    // The saved address template must equal this exact text, trailing CRLF included, which proves
    // the stage wrote its counter back to rule_c.
    q.exec(QStringLiteral("SELECT Urllist FROM rule_c WHERE id=%1").arg(h.ids.cj));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), host + QStringLiteral("/list_<%s=loop,1,2,1,2%>.htm\r\n"));
    h.controller->ManualListStage();
    stored = rows(h.folder.db(), h.ids.plan);
    // Ten rows means exactly five more were stored from page two.
    ASSERT_EQ(stored.size(), 10u);
    for (const Row& r : stored)
        EXPECT_NE(r.title, QStringLiteral("股票行情分析"));

    // The counter loops back to the first page: nothing new.
    h.log.lines.clear();
    // The log was cleared just before this run, so the "0" status line can only come from this
    // run.
    h.controller->ManualListStage();
    EXPECT_EQ(rows(h.folder.db(), h.ids.plan).size(), 10u);
    EXPECT_TRUE(h.log.contains(kStored + QStringLiteral("0"), LogColour::Blue));
    // The first and third runs each fetched page one once, giving two requests.
    EXPECT_EQ(requestsFor(h.server, "/list_1.htm"), 2);
    EXPECT_EQ(plan, h.controller->state().currentPlanId);
}

TEST(CollectStage, ArticleStageExtractsPaginatesAndRewrites)
{
    EngineHarness h;
    h.addPlan();
    // The two list stages store all ten articles from both pages before any article is processed.
    h.controller->ManualListStage();
    h.controller->ManualListStage();
    const QString host = QString::fromUtf8(h.site.url(""));
    const int plan = h.ids.plan;

    // A plain article with a relative picture and two synonyms.
    const int two = h.articleId("/art/2.htm", plan);
    // articleId gives a positive id only when a list row with that link exists for the plan.
    ASSERT_GT(two, 0);
    h.log.lines.clear();
    // ProcessArticle takes the row id as text and returns true when the article was collected.
    EXPECT_TRUE(h.controller->ProcessArticle(QString::number(two)));
    EXPECT_EQ(h.itemValue(two, items::kTitle), QStringLiteral("苔藓的养护方法"));
    // The relative picture source is rewritten to an absolute address on the fixture host.
    EXPECT_EQ(h.itemValue(two, items::kContent),
              QStringLiteral("<p>苔藓照料需要耐心。</p>\n<p>正确的办法很重要，<img src=\"") + host +
                  QStringLiteral("/img/2.gif\">见图。</p>"));
    for (const QString& line :
         {QStringLiteral("执行：开始采集页面： ") + host + QStringLiteral("/art/2.htm"),
          QStringLiteral("执行：开始采集页面： ") + host + QStringLiteral("/art/p2_2.htm"),
          QStringLiteral("状态：采集页面完成"), QStringLiteral("状态：更新文章标题"),
          QStringLiteral("执行：数据项分析开始"), QStringLiteral("提示：数据分页-分析分页区域无匹配"),
          QStringLiteral("状态：数据项分析完成")})
        EXPECT_TRUE(h.log.contains(line, LogColour::Black)) << line.toStdString();

    // Three pages found through pagination links that point back and forth: each is
    // fetched once and the pages are joined in order.
    const int three = h.articleId("/art/3.htm", plan);
    EXPECT_TRUE(h.controller->ProcessArticle(QString::number(three)));
    EXPECT_EQ(h.itemValue(three, items::kContent),
              QStringLiteral(
                  "<p>第一页：铲子与耙子。</p>#-0-#<p>第二页：剪刀与水壶。</p>#-0-#<p>第三页：手套。</p>"));
    // Pages link back and forth to each other, yet each is requested exactly once. This shows
    // already-fetched pages are not revisited.
    EXPECT_EQ(requestsFor(h.server, "/art/p2_3.htm"), 1);
    EXPECT_EQ(requestsFor(h.server, "/art/p2_3_2.htm"), 1);
    EXPECT_EQ(requestsFor(h.server, "/art/p2_3_3.htm"), 1);

    // A root-relative picture.
    const int eight = h.articleId("/art/8.htm", plan);
    EXPECT_TRUE(h.controller->ProcessArticle(QString::number(eight)));
    EXPECT_EQ(h.itemValue(eight, items::kContent),
              QStringLiteral("<p>多肉喜欢阳光。</p><img src=\"") + host + QStringLiteral("/img/8.gif\">"));

    // The article page's heading holds a sensitive word its list title lacked.
    const int seven = h.articleId("/art/7.htm", plan);
    // The sensitive heading makes ProcessArticle return false, logs a red notice and leaves
    // nothing in publishing.analysed for this id.
    EXPECT_FALSE(h.controller->ProcessArticle(QString::number(seven)));
    EXPECT_TRUE(h.log.contains(QStringLiteral("提示：标题含有敏感词 “赌博”"), LogColour::Red));
    EXPECT_EQ(h.publishing.analysed.count(seven), 0u);

    // The rest through the article button, oldest first, until none is left.
    for (int round = 0; round < 12; ++round)
        h.controller->ManualArticleStage();
    // Twelve rounds are more than the ten stored articles, so the later rounds must reach the
    // no-pending message.
    EXPECT_TRUE(h.log.contains(QStringLiteral("\r\n状态：没有待处理的文章"), LogColour::Black));
    for (const Row& r : rows(h.folder.db(), plan)) {
        // Every row ends marked as processed.
        EXPECT_TRUE(r.actionflag) << r.link.toStdString();
        const bool sensitive = r.link == host + QStringLiteral("/art/7.htm");
        // Only article 7 carries errflag 3, chkflag set and postflag clear. Every other row has
        // errflag 0 and postflag set.
        EXPECT_EQ(r.errflag, sensitive ? 3 : 0) << r.link.toStdString();
        EXPECT_EQ(r.chkflag, sensitive);
        EXPECT_EQ(r.postflag, !sensitive);
    }
    // Every article except 7 keeps its list title and gets non-empty content.
    for (int n = 1; n <= 10; ++n) {
        if (n == 7)
            continue;
        const int id = h.articleId("/art/" + QByteArray::number(n) + ".htm", plan);
        EXPECT_EQ(h.itemValue(id, items::kTitle), FixtureSite::ListTitle(n));
        EXPECT_FALSE(h.itemValue(id, items::kContent).isEmpty());
    }
}

TEST(CollectStage, ComputedPaginationStopsAtTheLastPageSignature)
{
    EngineHarness h;
    // Same fixture, but the plan uses the Computed pagination mode under its own rule name.
    h.addPlan(FixtureSite::Pagination::Computed, QStringLiteral("计算分页"));
    h.controller->ManualListStage();
    const int four = h.articleId("/art/4.htm", h.ids.plan);
    ASSERT_GT(four, 0);
    EXPECT_TRUE(h.controller->ProcessArticle(QString::number(four)));
    // Three pages are joined with the #-0-# separator. Reaching the last-page signature stops the
    // walk, so /art/p2_4_4.htm is never requested.
    EXPECT_EQ(
        h.itemValue(four, items::kContent),
        QStringLiteral(
            "<p>第一页：庭园的布局。</p>#-0-#<p>第二页：植物的搭配。</p>#-0-#<p>第三页：小径与灯光。</p>"));
    EXPECT_TRUE(h.log.contains(QStringLiteral("提示：已到达尾页"), LogColour::Black));
    EXPECT_EQ(requestsFor(h.server, "/art/p2_4_4.htm"), 0);
}

TEST(CollectStage, APaginationPageIsAnnouncedOnceWhateverItsRetries)
{
    EngineHarness h;
    h.addPlan(FixtureSite::Pagination::Computed, QStringLiteral("计算分页"));
    h.controller->ManualListStage();
    const int four = h.articleId("/art/4.htm", h.ids.plan);
    ASSERT_GT(four, 0);
    QFile source(FixtureSite::SourceFolder() + QStringLiteral("/art/p2_4_2.htm"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    // The fixture page is read as UTF-8 and passed through ToNarrow before being served with a gbk
    // content type.
    const QByteArray page = ToNarrow(QString::fromUtf8(source.readAll()));
    // A shared pointer lets the lambda's captured copy and the test read the same counter.
    auto calls = std::make_shared<std::atomic<int>>(0);
    h.server.route("/art/p2_4_2.htm", [page, calls](const HttpRequest&) {
        HttpResponse r;
        // Post-increment means only the very first call sees 0 and gets the 503.
        if ((*calls)++ == 0)
            r.status = 503; // the first attempt fails, the retry succeeds
        else
            r.body = page;
        r.contentType = "text/html; charset=gbk";
        return r;
    });
    h.log.lines.clear();
    EXPECT_TRUE(h.controller->ProcessArticle(QString::number(four)));
    // Two calls mean one failed attempt and one successful retry.
    EXPECT_EQ(calls->load(), 2);
    const QString announce =
        QStringLiteral("执行：开始采集分页： ") + QString::fromUtf8(h.site.url("/art/p2_4_2.htm"));
    int announced = 0;
    for (const auto& l : h.log.lines)
        announced += l.pane == Pane::Info && l.text == announce ? 1 : 0;
    EXPECT_EQ(announced, 1);
    // The retry is reported in green.
    EXPECT_TRUE(h.log.contains(QStringLiteral("状态：访问网页失败，尝试重新访问"), LogColour::Green));
}

TEST(CollectStage, MissingArticlePageFailsWithCodeTwo)
{
    EngineHarness h;
    h.addPlan();
    h.controller->ManualListStage();
    // The row is inserted directly with a link the server answers with 404, bypassing the list
    // stage.
    const int id =
        h.folder.insert(QStringLiteral("list"),
                        {{QStringLiteral("planid"), h.ids.plan},
                         {QStringLiteral("title"), QStringLiteral("苔藓")},
                         {QStringLiteral("link"), QString::fromUtf8(h.site.url("/status/404?empty=1"))}});
    // The counter is read before the call, so the check holds whatever earlier stages added.
    const int failuresBefore = h.controller->state().failedAccessCount;
    EXPECT_FALSE(h.controller->ProcessArticle(QString::number(id)));
    EXPECT_TRUE(h.log.contains(QStringLiteral("错误：访问采集页网址失败！"), LogColour::Red));
    EXPECT_EQ(h.controller->state().failedAccessCount, failuresBefore + 1);
    QSqlQuery q(h.folder.db());
    q.exec(QStringLiteral("SELECT errflag FROM list WHERE id=%1").arg(id));
    ASSERT_TRUE(q.next());
    // A failed page fetch stores errflag 2 on the row and raises failedAccessCount by one.
    EXPECT_EQ(q.value(0).toInt(), 2);
}

TEST(CollectStage, LevelWalkFollowsRedirectsAndStopsWithoutANextLink)
{
    EngineHarness h;
    // /moved/2.htm answers 302 with a Location header pointing at /art/2.htm.
    h.server.fixture("/moved/2.htm", HttpResponse{302, "moved", "text/html", {{"Location", "/art/2.htm"}}});
    // BeginRun prepares the run state because CollectArticlePages is called directly, not through
    // a stage.
    h.controller->state().BeginRun();
    TRDataFile file;
    // The walk has three levels separated by CRLF, but rules exist only for the first two. The
    // second rule looks for an anchor with id "none".
    file.cj.pagesname = QStringLiteral("文章页\r\n内容页\r\n第三页");
    file.cj.pagesrule = QStringLiteral("<@文章页@><a id=\"next\" href=\"<%fileid%>\"><@/文章页@>\r\n"
                                       "<@内容页@><a id=\"none\" href=\"<%fileid%>\"><@/内容页@>");
    file.cj.pagesurl = QStringLiteral("<@文章页@><%fileid%><@/文章页@>");
    file.link = QString::fromUtf8(h.site.url("/moved/2.htm"));

    // Level 2's relative link resolves against the address level 1 was redirected to;
    // level 2 has no link to a third level, which only ends the walk.
    EXPECT_TRUE(h.steps->CollectArticlePages(file));
    // Four entries, with the three levels at indices 1 to 3.
    ASSERT_EQ(file.pageUrls.size(), 4);
    // Level 1 records the address it was redirected to, not the /moved address it started from.
    EXPECT_EQ(file.pageUrls[1], QString::fromUtf8(h.site.url("/art/2.htm")));
    EXPECT_EQ(file.pageUrls[2], QString::fromUtf8(h.site.url("/art/p2_2.htm")));
    EXPECT_TRUE(file.pageSources[2].contains(QStringLiteral("苔藓养护需要耐心")));
    // The missing third-level link leaves both its address and its source empty. The call still
    // returns true and logs a green warning instead.
    EXPECT_TRUE(file.pageUrls[3].isEmpty());
    EXPECT_TRUE(file.pageSources[3].isEmpty());
    EXPECT_TRUE(h.log.contains(QStringLiteral("警告：获取下级采集页网址失败，部分数据项将无法取值！"),
                               LogColour::Green));
}
