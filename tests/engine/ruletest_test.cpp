// The collection rule editor's step-by-step tests against the fixture site: what each
// reports, in which colours, and that none of them stores anything.

#include "../run/fakes.h"
#include "engine/collect/ruletest.h"
#include "engine/enginecontext.h"
#include "rules/codepage.h"
#include "storage/loaders.h"
#include "support/fixturesite.h"
#include "support/loopbackserver.h"
#include "support/testdb.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <functional>
#include <gtest/gtest.h>

using namespace mossgrove;
using namespace mossgrove::test;

namespace {

// Every report block ends with this line: 88 '=' signs followed by CRLF. The tests compare whole
// lines against it, so its length and line ending must match the engine's output exactly.
const QString kSeparator = QString(88, u'=') + QStringLiteral("\r\n");

// Keeps every line the engine sends, in arrival order, with its pane and colour. The engine prints
// a label on one line and the value on the next, so lookups go by label text and then step one
// line on.
struct Report : LogSink
{
    struct Line
    {
        Pane pane;
        QString text;
        LogColour colour;
    };
    std::vector<Line> lines;
    // Nothing is filtered or merged, so a repeated label stays twice and find only ever sees its
    // first occurrence.
    void line(Pane pane, const QString& text, LogColour colour) override
    {
        lines.push_back({pane, text, colour});
    }

    // Index of the first line with this text, -1 when none.
    int find(const QString& text) const
    {
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].text == text)
                return int(i);
        }
        return -1;
    }
    // The line after the first one with this text.
    QString after(const QString& text) const
    {
        const int at = find(text);
        // Returns "<missing>" when the label is absent or is the last line. A failed EXPECT_EQ
        // then prints that word instead of indexing past the end of the vector.
        return at >= 0 && size_t(at + 1) < lines.size() ? lines[at + 1].text : QStringLiteral("<missing>");
    }
    LogColour colourOf(const QString& text) const
    {
        const int at = find(text);
        // Text that is absent yields Grey, a colour no assertion in these tests expects, so a
        // missing label fails the colour checks as well.
        return at >= 0 ? lines[at].colour : LogColour::Grey;
    }
    // Builds the text for failure messages, one report line per output line.
    std::string dump() const
    {
        QString all;
        for (const Line& l : lines)
            all += l.text.left(120) + u'\n';
        return all.toStdString();
    }
};

// Converts to std::string so gtest prints both sides of a failed comparison as readable text.
std::string S(const QString& s)
{
    return s.toStdString();
}

// The fixture site's plan with its collection rule loaded as the editor would hand it
// over, an engine context of its own, and a UTF-8 list page beside the GBK ones.
struct Bench
{
    Bench()
    {
        // Both spellings are cleared so that requests to the loopback server go out directly, not
        // through a proxy from the environment.
        qunsetenv("http_proxy");
        qunsetenv("HTTP_PROXY");
        PrepareLocalSettings(folder.db(), settings, folder.path());
        LoadBaseSettings(folder.db(), settings);
        // This is set after LoadBaseSettings, so the value read from the base table does not
        // overwrite it.
        settings.base.trymax = 1;
        // Writes the fixture plan and its rules into the test database and keeps their ids;
        // storedRule needs ids.cj to find the collection rule.
        ids = site.CreatePlan(folder);
        // The UTF-8 page holds two items between the list markers. Their links are relative
        // ("../art/3.htm"), which shows how the engine joins links with an article URL template.
        server.fixture("/utf8/list.htm",
                       QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body><!--list-->"
                                      "<li><a href=\"../art/3.htm\" title=\"t\">园艺工具大全</a></li>"
                                      "<li><a href=\"../art/4.htm\" title=\"t\">庭园设计入门</a></li>"
                                      "<!--/list--></body></html>")
                           .toUtf8(),
                       "text/html; charset=utf-8");
        // An empty body served with a 200 reply, for the "empty list page" case.
        server.fixture("/empty.htm", QByteArray(), "text/html");
        // Must come after CreatePlan, because the query uses the rule id it returns.
        rule = storedRule();
    }

    // Reads the collection rule row and fills a TRDataCj through FillCollectionRule with the
    // program's trim setting. It then sets loaded, as the editor does when it hands a rule over.
    TRDataCj storedRule() const
    {
        QSqlQuery q(folder.db());
        q.exec(QStringLiteral("SELECT * FROM rule_c WHERE id=%1").arg(ids.cj));
        q.next();
        TRDataCj r;
        FillCollectionRule(q.record(), r, settings.base.istrimrule);
        r.loaded = true;
        return r;
    }
    QString host() const { return QString::fromUtf8(server.url("")); }

    TestFolder folder;
    LoopbackServer server;
    FixtureSite site{server};
    ProgramSettings settings;
    RunState run;
    FakeClock clock;
    // Members are built in declaration order, so folder, settings, run and clock exist before ctx
    // takes references to them; server likewise comes before site.
    EngineContext ctx{folder.db(), settings, run, clock, folder.path()};
    FixtureSite::PlanIds ids;
    TRDataCj rule;
};

} // namespace

// Runs each list depth against the GBK fixture list page, then against the UTF-8 page built in
// Bench, reading each value from the line that follows its label.
TEST(RuleTest, ListTestsShowTheEngineStepsOnGbkAndUtf8Pages)
{
    // The fixture pages are read from this folder; if it is empty, nothing below can be served.
    ASSERT_FALSE(FixtureSite::SourceFolder().isEmpty());
    Bench b;
    Report r;
    // ArticleUrl is the deepest list depth. It runs the list URL, fetch, area, analysis and
    // article URL composition in turn and reports each step.
    ASSERT_TRUE(TestListRule(b.ctx, b.rule, ListTest::ArticleUrl, r)) << r.dump();
    // The rule's list pattern yields list_1 as its first URL, so that is the page the test
    // fetches.
    const QString list = b.host() + QStringLiteral("/list_1.htm");
    EXPECT_EQ(S(r.after(QStringLiteral(">>列表网址："))), S(list));
    EXPECT_EQ(r.colourOf(QStringLiteral(">>列表网址：")), LogColour::Blue);
    const int source = r.find(QStringLiteral("列表网页源文件："));
    ASSERT_GE(source, 0) << r.dump();
    // The page source goes to the Code pane, and the decoded page text follows on the next line.
    EXPECT_EQ(r.lines[source].pane, Pane::Code);
    EXPECT_TRUE(r.lines[source + 1].text.contains(QStringLiteral("苔园 - 文章列表"))); // decoded from GBK
    EXPECT_GE(r.find(QStringLiteral(">>列表区域规则分析完成。")), 0);
    EXPECT_TRUE(
        r.after(QStringLiteral(">>列表区域（<%content%>）：")).contains(QStringLiteral("春季种植指南")));
    // The home link sits outside the list markers, so it must not appear in the extracted area.
    EXPECT_FALSE(r.after(QStringLiteral(">>列表区域（<%content%>）：")).contains(QStringLiteral("首页")));
    // fileid is reported exactly as the page wrote it, relative and not yet resolved.
    EXPECT_EQ(S(r.after(QStringLiteral("文章地址（<%fileid%>）："))), "art/1.htm");
    EXPECT_EQ(r.colourOf(QStringLiteral("文章地址（<%fileid%>）：")), LogColour::Teal);
    EXPECT_EQ(S(r.after(QStringLiteral("文章标题（<%title%>）："))), S(QStringLiteral("春季种植指南")));
    // The stored rule has no article URL template, so the purple warning appears. The engine then
    // resolves fileid against the list URL: "art/1.htm" under host/list_1.htm gives
    // host/art/1.htm.
    EXPECT_EQ(r.colourOf(QStringLiteral(">>警告：无有效文章网址合成规则")), LogColour::Purple);
    EXPECT_EQ(S(r.after(QStringLiteral(">>文章网址合成："))), S(b.host() + QStringLiteral("/art/1.htm")));
    // Every block is closed, the last one too, and the work log of the stage stays out.
    EXPECT_EQ(S(r.lines.back().text), S(kSeparator));
    // The closing separator is green on a run that succeeds; the failure cases expect it in the
    // block after a red message.
    EXPECT_EQ(r.lines.back().colour, LogColour::Green);
    // The engine's own stage log goes to the Info pane, so no line may land there during a test.
    for (const Report::Line& l : r.lines)
        EXPECT_NE(l.pane, Pane::Info) << S(l.text);

    // A UTF-8 page, an article URL template, and a depth that stops at the analysis.
    TRDataCj utf8 = b.rule;
    utf8.Urllist = b.host() + QStringLiteral("/utf8/list.htm");
    // With a template, the fileid is put into it as text and the result is joined to the host,
    // with no path cleanup. "/news/" plus "../art/3.htm" therefore gives host/news/../art/3.htm.
    utf8.Urlfile = QStringLiteral("/news/<%fileid%>");
    Report u;
    ASSERT_TRUE(TestListRule(b.ctx, utf8, ListTest::ArticleUrl, u)) << u.dump();
    EXPECT_EQ(S(u.after(QStringLiteral("文章标题（<%title%>）："))), S(QStringLiteral("园艺工具大全")));
    EXPECT_EQ(u.find(QStringLiteral(">>警告：无有效文章网址合成规则")), -1);
    EXPECT_EQ(S(u.after(QStringLiteral(">>文章网址合成："))),
              S(b.host() + QStringLiteral("/news/../art/3.htm")));
    Report a;
    // At Analysis depth the analysis result is printed, but no article URL is composed.
    ASSERT_TRUE(TestListRule(b.ctx, utf8, ListTest::Analysis, a));
    EXPECT_GE(a.find(QStringLiteral(">>列表分析结果：")), 0);
    EXPECT_EQ(a.find(QStringLiteral(">>文章网址合成：")), -1);
}

TEST(RuleTest, ListTestStoresNothingAndHandsTheLogBack)
{
    Bench b;
    RecordingLog window; // the sink the window had installed before the test
    // Reads every column of the rule row as text, so a write to any field of the rule shows up in
    // the comparison.
    const auto stored = [&] {
        QSqlQuery q(b.folder.db());
        q.exec(QStringLiteral("SELECT * FROM rule_c WHERE id=%1").arg(b.ids.cj));
        q.next();
        QStringList values;
        for (int i = 0; i < q.record().count(); ++i)
            values << q.record().value(i).toString();
        return values;
    };
    const QStringList before = stored();
    // Checks that the stored rule still has the list loop pattern, the source of the list_1 URL in
    // each run.
    ASSERT_TRUE(before.join(u'|').contains(QStringLiteral("<%s=loop,1,2,1,1%>")));
    // Two runs: if the first had saved any loop progress, the second would report a later list
    // page.
    for (int i = 0; i < 2; ++i) {
        Report r;
        ASSERT_TRUE(TestListRule(b.ctx, b.rule, ListTest::ArticleUrl, r));
        EXPECT_EQ(S(r.after(QStringLiteral(">>列表网址："))), S(b.host() + QStringLiteral("/list_1.htm")));
    }
    EXPECT_EQ(before, stored());
    QSqlQuery q(b.folder.db());
    q.exec(QStringLiteral("SELECT count(*) FROM list"));
    q.next();
    // No list item is stored by a test run.
    EXPECT_EQ(q.value(0).toInt(), 0);
    EXPECT_TRUE(window.lines.empty());
    // After a test run the shared run flags are left with stop set and busy cleared.
    EXPECT_TRUE(b.run.stop);
    EXPECT_FALSE(b.run.busy);
    // A line logged after the test reaches the window's sink again, which shows the test put back
    // the sink it found.
    LogLine(Pane::Info, QStringLiteral("after"));
    ASSERT_EQ(window.lines.size(), 1u);
}

TEST(RuleTest, EachTestReportsWhyItStopped)
{
    Bench b;
    // An article page with a title and a next-page link, used as the source for the data item and
    // next-page cases.
    const QString art = QStringLiteral("<h1>标题一</h1><a id=\"next\" href=\"p2_1.htm\">");
    const QString pages = QStringLiteral("<div class=\"pages\"><a href=\"p2_3_2.htm\"></div>");
    using Edit = std::function<void(TRDataCj&)>;
    const Edit none = [](TRDataCj&) {};
    // Each case copies the bench rule, applies its edit and runs at the chosen depth. b is
    // captured by reference and the edit and depth by value, so the stored lambdas stay valid
    // after this call returns.
    const auto list = [&](ListTest depth, Edit edit) {
        return [&b, depth, edit](Report& r) {
            TRDataCj rule = b.rule;
            edit(rule);
            return TestListRule(b.ctx, rule, depth, r);
        };
    };
    // The general form: edit a copy of the rule, then hand it to any test function.
    const auto on = [&](Edit edit, std::function<bool(const TRDataCj&, Report&)> test) {
        return [&b, edit, test](Report& r) {
            TRDataCj rule = b.rule;
            edit(rule);
            return test(rule, r);
        };
    };
    const auto pagination = [&](PaginationTest depth, Edit edit, QString source) {
        return on(edit, [&b, depth, source](const TRDataCj& rule, Report& r) {
            return TestPagination(b.ctx, rule, depth, source, r);
        });
    };
    // Sets the start, end and template fields on the rule; the step is not a rule field, so it
    // goes to TestLogicUrls directly.
    const auto logic = [&](QString start, QString end, QString step, QString templ) {
        return on(
            [=](TRDataCj& c) {
                c.subpagestart = start;
                c.subpageend = end;
                c.subpageurl2 = templ;
            },
            [&b, step](const TRDataCj& rule, Report& r) { return TestLogicUrls(b.ctx, rule, step, r); });
    };
    const QString t = QStringLiteral("p_<%step%>.htm");
    // Tidy group "g" with two rules. <%~%> separates rules and <%=%> separates find from replace,
    // so rule 1 turns "<b>" into "" and rule 2 has an empty find with replace "x".
    const QString group = QStringLiteral("<@g@><b><%=%><%~%><%=%>x<@/g@>");
    struct Case
    {
        const char* name;
        std::function<bool(Report&)> run;
        QString message;
    } cases[] = {
        {"no list URL", list(ListTest::Area, [](TRDataCj& c) { c.Urllist.clear(); }),
         QStringLiteral(">>错误：未取得有效的列表网址，请检查规则设置！")},
        {"unreachable list",
         list(ListTest::Area, [](TRDataCj& c) { c.Urllist = QStringLiteral("http://127.0.0.1:1/l.htm"); }),
         QStringLiteral(">>错误：访问列表网址失败！")},
        {"empty list page",
         list(ListTest::Area, [&](TRDataCj& c) { c.Urllist = b.host() + QStringLiteral("/empty.htm"); }),
         QStringLiteral(">>错误：未采集到列表网页！")},
        {"empty area",
         list(ListTest::Area,
              [](TRDataCj& c) { c.RLlist = QStringLiteral("<p id=\"none\"><%content%></p>"); }),
         QStringLiteral(">>错误：列表区域分析无结果，请检查列表区域规则！")},
        {"missing fileid",
         list(ListTest::Analysis, [](TRDataCj& c) { c.RLlisttitle = QStringLiteral("<li><%title%></li>"); }),
         QStringLiteral(">>错误：列表分析规则中缺少文章地址标记（<%fileid%>）！")},
        {"analysis finds nothing",
         list(ListTest::Analysis, [](TRDataCj& c) { c.RLlisttitle = QStringLiteral("<dd><%fileid%></dd>"); }),
         QStringLiteral(">>错误：列表分析无结果，请检查列表分析规则！")},
        {"titles out of range", list(ListTest::ArticleUrl, [](TRDataCj& c) { c.lentl = 3; }),
         QStringLiteral(">>错误：没有符合条件的列表项，请检查标题字数范围及文章地址标记！")},
        {"no data item selected",
         on(none, [&](const TRDataCj& c, Report& r) { return TestDataItem(b.ctx, c, QString(), art, r); }),
         QStringLiteral("请选择需要测试的数据项")},
        {"unknown data item",
         on(none, [&](const TRDataCj& c,
                      Report& r) { return TestDataItem(b.ctx, c, QStringLiteral("作者"), art, r); }),
         QStringLiteral("请选择需要测试的数据项")},
        {"item without source",
         on(none,
            [&](const TRDataCj& c, Report& r) {
                // A source of only whitespace counts as no source, so it must be trimmed before
                // the emptiness check.
                return TestDataItem(b.ctx, c, QStringLiteral("标题"), QStringLiteral(" \r\n"), r);
            }),
         QStringLiteral("没有输入用于测试的网页源代码")},
        {"no page selected",
         on(none, [&](const TRDataCj& c, Report& r) { return TestNextPage(b.ctx, c, QString(), art, r); }),
         QStringLiteral("请选择需要测试的页面")},
        {"page without source",
         on(none, [&](const TRDataCj& c,
                      Report& r) { return TestNextPage(b.ctx, c, QStringLiteral("文章页"), QString(), r); }),
         QStringLiteral("没有输入用于测试的网页源代码")},
        {"next page not found",
         on(none,
            [&](const TRDataCj& c, Report& r) {
                // "<p>" holds no next link, so the lookup finds nothing.
                return TestNextPage(b.ctx, c, QStringLiteral("文章页"), QStringLiteral("<p>"), r);
            }),
         QStringLiteral("无数据")},
        {"no paginated page",
         pagination(
             PaginationTest::Area, [](TRDataCj& c) { c.spfrompage.clear(); }, pages),
         QStringLiteral("未选择所属采集页")},
        {"no pagination area",
         pagination(
             PaginationTest::Area, [](TRDataCj& c) { c.RLpage.clear(); }, pages),
         QStringLiteral("未填写分页区域规则")},
        {"no pagination links",
         pagination(
             PaginationTest::Links, [](TRDataCj& c) { c.RLpageurl.clear(); }, pages),
         QStringLiteral("未填写分页链接规则")},
        {"no pagination URL", pagination(PaginationTest::Url, none, pages),
         QStringLiteral("未填写分页网址合成规则")},
        {"pagination without source", pagination(PaginationTest::Links, none, QString()),
         QStringLiteral("没有输入用于测试的网页源代码")},
        {"pagination area not found", pagination(PaginationTest::Links, none, QStringLiteral("<p>")),
         QStringLiteral("无数据")},
        {"no decomposition rule",
         on(none,
            [&](const TRDataCj& c, Report& r) {
                // The bench rule has no decomposition rule of its own, so this URL is never
                // examined.
                return TestUrlDecomposition(b.ctx, c, QStringLiteral("http://h/a.htm"), r);
            }),
         QStringLiteral("未填写网址分解规则")},
        {"no URL to decompose",
         on([](TRDataCj& c) { c.subpageRL2 = QStringLiteral("/art/<%fileid%>.htm"); },
            [&](const TRDataCj& c, Report& r) {
                // A URL of a single space counts as no URL.
                return TestUrlDecomposition(b.ctx, c, QStringLiteral(" "), r);
            }),
         QStringLiteral("没有输入用于测试的网址")},
        {"start missing", logic("", "5", "1", t), QStringLiteral("未填写分页增量起始编号")},
        {"start not a number", logic("2a", "5", "1", t), QStringLiteral("分页增量起始编号必须为数字")},
        {"end missing", logic("2", "", "1", t), QStringLiteral("未填写分页增量结束编号")},
        {"end not a number", logic("2", "五", "1", t), QStringLiteral("分页增量结束编号必须为数字")},
        {"step missing", logic("2", "5", "", t), QStringLiteral("未填写分页增量步长")},
        {"step not a number", logic("2", "5", "1.5", t), QStringLiteral("分页增量步长必须为数字")},
        {"template missing", logic("2", "5", "1", ""), QStringLiteral("未填写分页网址合成规则")},
        {"no tidy group selected",
         on(none, [&](const TRDataCj& c,
                      Report& r) { return TestTidyGroup(b.ctx, c, QString(), QStringLiteral("x"), r); }),
         QStringLiteral("请选择整理组")},
        {"unknown tidy group",
         on([&](TRDataCj& c) { c.zhengliitem = group; },
            [&](const TRDataCj& c, Report& r) {
                // "h" is not a group in zhengliitem, and it is reported the same way as no
                // selection at all.
                return TestTidyGroup(b.ctx, c, QStringLiteral("h"), QStringLiteral("x"), r);
            }),
         QStringLiteral("请选择整理组")},
        {"empty tidy rule",
         on([&](TRDataCj& c) { c.zhengliitem = group; },
            [&](const TRDataCj& c, Report& r) {
                // Group "g" is found, but its second rule has an empty find part, and the message
                // names rule 2.
                return TestTidyGroup(b.ctx, c, QStringLiteral("g"), QStringLiteral("x"), r);
            }),
         QStringLiteral("规则不能为空，请修改第2条替换规则")},
        {"no tidy data",
         on([](TRDataCj& c) { c.zhengliitem = QStringLiteral("<@g@><b><%=%><@/g@>"); },
            [&](const TRDataCj& c, Report& r) {
                // This group is valid, so only the missing test data stops it.
                return TestTidyGroup(b.ctx, c, QStringLiteral("g"), QString(), r);
            }),
         QStringLiteral("请在下栏粘贴需要进行整理的测试数据")},
    };
    // Every case must return false and end with the red message followed by the separator, so the
    // message is the second-to-last line.
    for (const Case& c : cases) {
        Report r;
        EXPECT_FALSE(c.run(r)) << c.name;
        ASSERT_GE(r.lines.size(), 2u) << c.name;
        const Report::Line& message = r.lines[r.lines.size() - 2];
        EXPECT_EQ(S(message.text), S(c.message)) << c.name << "\n" << r.dump();
        EXPECT_EQ(message.colour, LogColour::Red) << c.name;
        EXPECT_EQ(S(r.lines.back().text), S(kSeparator)) << c.name;
    }
}

TEST(RuleTest, PastedSourceTestsShowResults)
{
    Bench b;
    TRDataCj rule = b.rule;
    rule.testurl = QStringLiteral("http://h/art/3.htm");
    // Puts the group name in the title item's empty fourth field; the tidy result below shows this
    // ties the item to the group.
    rule.userparaflag.replace(QStringLiteral("<@标题@>0,0,0,,"), QStringLiteral("<@标题@>0,0,0,粗体,"));
    // The group has two rules, which remove "<b>" and "</b>".
    rule.zhengliitem = QStringLiteral("<@粗体@><b><%=%><%~%></b><%=%><@/粗体@>");

    Report item;
    ASSERT_TRUE(
        TestDataItem(b.ctx, rule, QStringLiteral("标题"), QStringLiteral("<h1><b>标题一</b></h1>"), item));
    EXPECT_EQ(S(item.after(QStringLiteral(">>标题数据项分析结果："))), S(QStringLiteral("<b>标题一</b>")));
    // The analysis kept the inner "<b>标题一</b>" from the h1, and the linked group strips both tags.
    EXPECT_EQ(S(item.after(QStringLiteral(">>标题数据项整理结果："))), S(QStringLiteral("标题一")));
    Report plain;
    ASSERT_TRUE(TestDataItem(b.ctx, b.rule, QStringLiteral("正文"),
                             QStringLiteral("<div id=\"content\">甲</div>"), plain));
    EXPECT_EQ(S(plain.after(QStringLiteral(">>正文数据项分析结果："))), S(QStringLiteral("甲")));
    // The body item of the bench rule has no group, so a green line says so in place of a tidy
    // result.
    EXPECT_EQ(plain.colourOf(QStringLiteral("未关联整理组")), LogColour::Green);

    Report next;
    ASSERT_TRUE(TestNextPage(b.ctx, rule, QStringLiteral("文章页"),
                             QStringLiteral("<a id=\"next\" href=\"p2_3.htm\">"), next));
    EXPECT_EQ(S(next.after(QStringLiteral(">>下级页面网址合成:"))), "http://h/art/p2_3.htm");

    rule.URLpage = QStringLiteral("<%fileid%>?x=1");
    Report links;
    ASSERT_TRUE(TestPagination(
        b.ctx, rule, PaginationTest::Url,
        QStringLiteral("<div class=\"pages\"><a href=\"p2_3_2.htm\"><a href=\"p2_3_3.htm\"></div>"
                       "<a href=\"other.htm\">"),
        links));
    // other.htm lies outside the pages div, so it is left out. The links are joined by CRLF with
    // none after the last.
    EXPECT_EQ(S(links.after(QStringLiteral(">>分页链接分析结果："))), "p2_3_2.htm\r\np2_3_3.htm");
    EXPECT_EQ(S(links.after(QStringLiteral(">>分页网址合成结果:"))),
              "http://h/art/p2_3_2.htm?x=1\r\nhttp://h/art/p2_3_3.htm?x=1");

    rule.subpageRL2 = QStringLiteral("<%var%>/art/p2_<%fileid%>.htm");
    Report part;
    ASSERT_TRUE(TestUrlDecomposition(b.ctx, rule, QStringLiteral("http://h/art/p2_4.htm"), part));
    EXPECT_EQ(S(part.after(QStringLiteral(">>分页网址分解结果："))), "4");
    Report none;
    // A URL that does not fit the pattern fails, with the no-data message.
    EXPECT_FALSE(TestUrlDecomposition(b.ctx, rule, QStringLiteral("http://h/x.htm"), none));
    EXPECT_EQ(S(none.lines[none.lines.size() - 2].text), S(QStringLiteral("无数据")));

    rule.subpagestart = QStringLiteral("08");
    rule.subpageend = QStringLiteral("11");
    // The preview replaces the uppercase <%STEP%> but leaves <%fileid%> as written.
    rule.subpageurl2 = QStringLiteral("p2_<%fileid%>_<%STEP%>.htm");
    Report logic;
    ASSERT_TRUE(TestLogicUrls(b.ctx, rule, QStringLiteral("2"), logic));
    // Start 08, step 2: 08, then 10, then 12, which passes the end of 11 and stops. The two-digit
    // width of the start is kept, and every entry ends with CRLF.
    EXPECT_EQ(S(logic.after(QStringLiteral(">>分页网址合成结果部分预览："))),
              "p2_<%fileid%>_08.htm\r\np2_<%fileid%>_10.htm\r\n"); // the engine never fetches _11

    rule.subpagestart = QStringLiteral("1");
    rule.subpageend = QStringLiteral("1000");
    Report capped;
    ASSERT_TRUE(TestLogicUrls(b.ctx, rule, QStringLiteral("1"), capped));
    // The range 1 to 1000 would give 1000 URLs, but the preview stops at 100 entries, so it has
    // 100 CRLFs.
    EXPECT_EQ(capped.after(QStringLiteral(">>分页网址合成结果部分预览：")).count(QStringLiteral("\r\n")),
              100);

    Report tidy;
    ASSERT_TRUE(TestTidyGroup(b.ctx, rule, QStringLiteral("粗体"), QStringLiteral("<b>a</b>b"), tidy));
    // The group removes both tags: "<b>a</b>b" becomes "ab".
    EXPECT_EQ(S(tidy.after(QStringLiteral(">>整理结果："))), "ab");
}
