// The collection engine's steps on their own: list URLs, list analysis, the article
// store, level templates, pagination and item values.

#include "../run/fakes.h"
#include "engine/collect/articlepages.h"
#include "engine/collect/dataitems.h"
#include "engine/collect/enginecollectionsteps.h"
#include "engine/collect/itemurls.h"
#include "engine/collect/liststage.h"
#include "engine/collect/liststore.h"
#include "engine/collect/pagination.h"
#include "engine/enginecontext.h"
#include "engine/publish/synworker.h"
#include "rules/bytetext.h"
#include "storage/database.h"
#include "support/testdb.h"

#include <QRandomGenerator>
#include <QSet>
#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace mossgrove;
using namespace mossgrove::test;

namespace {

// Each test gets a fresh database and engine context; the constructor begins the run so that steps
// see a run in progress.
class EngineSteps : public ::testing::Test
{
protected:
    EngineSteps() { run.BeginRun(); }

    int addRule(const QString& urllist)
    {
        // Returns the id of a new rule row that has only a name and an Urllist.
        return folder.insert(QStringLiteral("rule_c"), {{QStringLiteral("name"), QStringLiteral("r")},
                                                        {QStringLiteral("Urllist"), urllist}});
    }
    QString storedUrllist(int id)
    {
        QSqlQuery q(folder.db());
        // Reads the table directly, so a test sees what a step actually saved rather than the
        // rule's in-memory copy.
        q.exec(QStringLiteral("SELECT Urllist FROM rule_c WHERE id=%1").arg(id));
        return q.next() ? q.value(0).toString() : QString();
    }
    // Plan 1, the current plan, checking links; the store refuses the links that match
    // the pattern with "disk is full".
    TRDataPlan planRefusing(const QString& linkPattern)
    {
        TRDataPlan plan;
        plan.id = 1;
        plan.chkmode = 0;
        run.currentPlanId = QStringLiteral("1");
        // Every later insert whose link matches the pattern fails with the given message.
        folder.refuseListInserts(linkPattern, QStringLiteral("disk is full"));
        return plan;
    }
    QStringList titles(int planId)
    {
        QStringList out;
        QSqlQuery q(folder.db());
        // Ordered by id, which is insertion order; the long-page test relies on this to check
        // storing order.
        q.exec(QStringLiteral("SELECT title FROM list WHERE planid=%1 ORDER BY id").arg(planId));
        while (q.next())
            out << q.value(0).toString();
        return out;
    }

    RecordingLog log;
    TestFolder folder;
    ProgramSettings settings;
    RunState run;
    FakeClock clock;
    EngineContext ctx{folder.db(), settings, run, clock, folder.path()};
};

// The four lists run in parallel and must keep equal lengths, so each entry adds an empty
// thumbnail and empty item data.
ListItems entries(const QList<std::pair<QString, QString>>& linkAndTitle)
{
    ListItems items;
    for (const auto& [link, title] : linkAndTitle) {
        items.links << link;
        items.titles << title;
        items.thumbnails << QString();
        items.itemData << QString();
    }
    return items;
}

} // namespace

TEST_F(EngineSteps, ListUrlsRotateAndAdvance)
{
    struct Case
    {
        QString urllist;
        QStringList visits;
        QString storedAfter;
    };
    // Three rules. A plain three-line list is visited in order and saved with a trailing CRLF. A
    // counter template from 1 to 3 stops at 3 without wrapping, and its last field is saved as 3,
    // the page reached. Quotes in a link survive the visit and the save unchanged.
    const Case cases[] = {
        {QStringLiteral("http://h/a\r\nhttp://h/b\r\nhttp://h/c"),
         {QStringLiteral("http://h/a"), QStringLiteral("http://h/b"), QStringLiteral("http://h/c")},
         QStringLiteral("http://h/a\r\nhttp://h/b\r\nhttp://h/c\r\n")},
        {QStringLiteral("http://h/p<%s=noloop,1,3,1,1%>.htm"),
         {QStringLiteral("http://h/p1.htm"), QStringLiteral("http://h/p2.htm"),
          QStringLiteral("http://h/p3.htm"), QStringLiteral("http://h/p3.htm"),
          QStringLiteral("http://h/p3.htm")},
         QStringLiteral("http://h/p<%s=noloop,1,3,1,3%>.htm\r\n")},
        {QStringLiteral("http://h/it's.htm?a='1'"),
         {QStringLiteral("http://h/it's.htm?a='1'"), QStringLiteral("http://h/it's.htm?a='1'")},
         QStringLiteral("http://h/it's.htm?a='1'\r\n")},
    };
    for (const Case& c : cases) {
        const int id = addRule(c.urllist);
        TRDataFile file;
        file.cj.id = id;
        file.cj.Urllist = c.urllist;
        // The table keeps the original Urllist after every visit; only SaveListRotation writes the
        // new one.
        for (const QString& expected : c.visits) {
            EXPECT_TRUE(BuildListUrls(ctx, file));
            EXPECT_EQ(file.listlink, expected);
            // Saved only when the stage pays it (with its entries, or on its own).
            EXPECT_EQ(storedUrllist(id), c.urllist);
        }
        EXPECT_TRUE(SaveListRotation(ctx, file));
        EXPECT_FALSE(file.listRotationPending);
        EXPECT_EQ(storedUrllist(id), c.storedAfter);
        EXPECT_EQ(file.cj.Urllist, c.storedAfter);
    }

    // A rule without an Urllist fails and logs two red errors.
    TRDataFile empty;
    EXPECT_FALSE(BuildListUrls(ctx, empty));
    EXPECT_TRUE(log.contains(QStringLiteral("错误：采集规则缺少列表网址！"), LogColour::Red));
    EXPECT_TRUE(log.contains(QStringLiteral("错误：未取得有效的列表网址，请检查采集规则-列表设置！"),
                             LogColour::Red));
}

TEST_F(EngineSteps, ListAnalysisOrderLimitAndUrls)
{
    QString area;
    for (int i = 1; i <= 10; ++i)
        area += QStringLiteral("<li><a href=\"%1\">标题%1</a></li>\n").arg(i);
    TRDataFile file;
    file.listlink = QStringLiteral("http://h/list/1.htm");
    file.cj.RLlisttitle = QStringLiteral("<li><a href=\"<%fileid%>\"><%title%></a></li>");
    file.cj.Urlfile = QStringLiteral("/news/<%fileid%>.html");
    // With getnum 3, sort 0 keeps page order (1, 2, 3) and sort 1 reverses it (10, 9, 8). Each
    // link comes from the /news/ template resolved against the list page's host.
    file.cj.getnum = 3;
    file.cj.lentl = 100;
    QRandomGenerator rng(1);

    struct Case
    {
        int sort;
        QStringList links;
    };
    const Case cases[] = {
        {0,
         {QStringLiteral("http://h/news/1.html"), QStringLiteral("http://h/news/2.html"),
          QStringLiteral("http://h/news/3.html")}},
        {1,
         {QStringLiteral("http://h/news/10.html"), QStringLiteral("http://h/news/9.html"),
          QStringLiteral("http://h/news/8.html")}},
    };
    for (const Case& c : cases) {
        file.cj.sort = c.sort;
        ListItems items;
        ASSERT_TRUE(ExtractListItems(file, area, items, rng));
        EXPECT_EQ(items.links, c.links);
    }
    // A shuffle visits every entry once.
    QList<int> order = ListWalkOrder(10, 2, rng);
    std::sort(order.begin(), order.end());
    EXPECT_EQ(order, ListWalkOrder(10, 0, rng));
    // The three calls show a set flag returning the full count of 10, a limit of 0 meaning no
    // limit, and a limit above the count giving the count, 2.
    EXPECT_EQ(ListEntryLimit(10, true, 3), 10);
    EXPECT_EQ(ListEntryLimit(10, false, 0), 10);
    EXPECT_EQ(ListEntryLimit(2, false, 3), 2);

    // Title length bounds are inclusive; no title tag means the file id is the title; a
    // file id that is only line breaks is dropped; an empty template keeps dot segments.
    file.cj.getnum = 0;
    file.cj.sort = 0;
    file.cj.Urlfile.clear();
    file.cj.len_t = 2;
    file.cj.lentl = 3;
    ListItems items;
    ASSERT_TRUE(
        ExtractListItems(file,
                         QStringLiteral("<li><a href=\"../a.htm\">一</a></li><li><a href=\"b\">一二</a></li>"
                                        "<li><a href=\"c\">一二三</a></li><li><a href=\"d\">一二三四</a></li>"
                                        "<li><a href=\"\r\n\t\">一二</a></li>"),
                         items, rng));
    EXPECT_EQ(items.links,
              (QStringList{QStringLiteral("http://h/list/b"), QStringLiteral("http://h/list/c")}));
    EXPECT_EQ(items.titles, (QStringList{QStringLiteral("一二"), QStringLiteral("一二三")}));

    file.cj.RLlisttitle = QStringLiteral("<li><a href=\"<%fileid%>\"><%var%></a></li>");
    items = {};
    ASSERT_TRUE(ExtractListItems(file, QStringLiteral("<li><a href=\"../a.htm\">x</a></li>"), items, rng));
    // With an empty Urlfile the link is only joined to the folder, so ../ stays in it; the title
    // falls back to the raw file id.
    EXPECT_EQ(items.links, QStringList{QStringLiteral("http://h/list/../a.htm")});
    EXPECT_EQ(items.titles, QStringList{QStringLiteral("../a.htm")});

    file.cj.RLlisttitle = QStringLiteral("<li><%title%></li>");
    // Without a fileid tag the extraction fails and logs a red error.
    EXPECT_FALSE(ExtractListItems(file, area, items, rng));
    EXPECT_TRUE(
        log.contains(QStringLiteral("错误：列表分析规则中缺少文章地址标记（<%fileid%>）！"), LogColour::Red));
}

// The engine's steps keep the narrow form of the area they cut out for the list rule; a
// text the stage hands back changed, or another text, must be analysed as it is.
TEST_F(EngineSteps, ListItemsComeFromTheAreaHandedBack)
{
    EngineCollectionSteps steps(ctx);
    TRDataFile file;
    file.listlink = QStringLiteral("http://h/list/1.htm");
    file.cj.RLlist = QStringLiteral("<ul>栏目<%content%></ul>");
    file.cj.RLlisttitle =
        QStringLiteral("<li><a href=\"<%fileid%>\">《<%title%>》</a><i><%itemdata1%></i></li>");
    file.cj.lentl = 100;
    const QString page = QStringLiteral("<p>头</p><ul>栏目<li><a href=\"/a.htm\">《标题一》</a><i>甲</i></li>"
                                        "<li><a href=\"b.htm\">《标题二》</a><i>乙</i></li></ul>");
    const QString area = steps.ExtractListArea(file, page);
    // The area is what lies between the rule's fixed text and </ul>, here from the first <li> up
    // to the last </ul>.
    EXPECT_EQ(area, page.mid(page.indexOf(u"<li>"), page.lastIndexOf(u"</ul>") - page.indexOf(u"<li>")));
    EXPECT_EQ(area, ExtractListArea(file, page));
    ListItems items;
    ASSERT_TRUE(steps.ExtractListItems(file, area, items));
    // /a.htm resolves from the host root, while b.htm resolves inside the list page's folder
    // /list/.
    EXPECT_EQ(items.links,
              (QStringList{QStringLiteral("http://h/a.htm"), QStringLiteral("http://h/list/b.htm")}));
    EXPECT_EQ(items.titles, (QStringList{QStringLiteral("标题一"), QStringLiteral("标题二")}));
    // Each item data value is wrapped in the labelled open and close tags.
    EXPECT_EQ(items.itemData, (QStringList{QStringLiteral("<@附加信息1@>甲<@/附加信息1@>"),
                                           QStringLiteral("<@附加信息1@>乙<@/附加信息1@>")}));

    // Two handed-back texts: the first is the real area with one title edited, the second is
    // unrelated. Both must be parsed as given.
    const QList<std::pair<QString, QStringList>> handedBack = {
        {[&] {
             QString edited = steps.ExtractListArea(file, page);
             edited.replace(QStringLiteral("标题二"), QStringLiteral("改过"));
             return edited;
         }(),
         {QStringLiteral("标题一"), QStringLiteral("改过")}},
        {QStringLiteral("<li><a href=\"c.htm\">《别的》</a><i></i></li>"), {QStringLiteral("别的")}},
    };
    for (const auto& [text, titles] : handedBack) {
        // The area is cut again before each case, so a stored narrow form exists that the step
        // must not use.
        steps.ExtractListArea(file, page);
        ListItems other;
        ASSERT_TRUE(steps.ExtractListItems(file, text, other));
        EXPECT_EQ(other.titles, titles);
    }
    // Each field tidies the link again, so a doubly escaped ampersand is undone twice.
    ListItems escaped;
    ASSERT_TRUE(steps.ExtractListItems(
        file, QStringLiteral("<li><a href=\"x.asp?a=1&amp;amp;b=2\">《题》</a><i>丙</i></li>"), escaped));
    // &amp;amp; becomes &amp; and then & after two tidy passes, and the link is then resolved
    // against /list/.
    EXPECT_EQ(escaped.links, QStringList{QStringLiteral("http://h/list/x.asp?a=1&b=2")});
    // Without an area rule the page itself is the area.
    file.cj.RLlist.clear();
    ListItems whole;
    ASSERT_TRUE(steps.ExtractListItems(file, steps.ExtractListArea(file, page), whole));
    EXPECT_EQ(whole.titles, items.titles);
}

// Each entry's link is the Urlfile template with the fields put in, tidied and resolved
// after every field; tags match whatever their case, and values may be any text.
TEST_F(EngineSteps, ListLinksFromTheTemplate)
{
    TRDataFile file;
    file.listlink = QStringLiteral("http://h/list/1.htm");
    file.cj.RLlisttitle = QStringLiteral("<li><a href=\"<%fileid%>\"><%title%></a><i><%itemdata1%></i></li>");
    file.cj.lentl = 100;
    QRandomGenerator rng(1);
    struct Case
    {
        QString templ;
        QString href;
        QString title;
        QString link; // none: the entry is dropped
    };
    const Case cases[] = {
        {QStringLiteral("<%FileId%>"), QStringLiteral("a.htm"), QStringLiteral("题"),
         QStringLiteral("http://h/list/a.htm")},
        {QString(), QStringLiteral("/文章.htm"), QStringLiteral("题"), QStringLiteral("http://h/文章.htm")},
        {QStringLiteral("/c/<%title%>/<%fileid%>"), QStringLiteral("a.htm"), QStringLiteral("标题"),
         QStringLiteral("http://h/c/标题/a.htm")},
        {QStringLiteral("x.asp?id=<%fileid%>&amp;t=<%TITLE%>"), QStringLiteral("7"),
         QStringLiteral("a&amp;amp;b"), QStringLiteral("http://h/list/x.asp?id=7&t=a&b")},
        {QStringLiteral("<%fileid%><%itemdata1%>"), QStringLiteral("/p/"), QStringLiteral("题"),
         QStringLiteral("http://h/p/乙")},
        {QStringLiteral("http://fixed/page"), QStringLiteral("a.htm"), QStringLiteral("题"),
         QStringLiteral("http://fixed/page")},
        {QString(), QStringLiteral("&#20013;.htm?a=1&amp;b=2"), QStringLiteral("题"),
         QStringLiteral("http://h/list/中.htm?a=1&b=2")},
        {QString(), QStringLiteral("HTTP://o/x.htm"), QStringLiteral("题"), QStringLiteral("HTTP://o/x.htm")},
        {QString(), QStringLiteral("\r\n"), QStringLiteral("题"), QString()}, // no file id: dropped
    };
    for (const Case& c : cases) {
        file.cj.Urlfile = c.templ;
        ListItems items;
        ASSERT_TRUE(ExtractListItems(
            file, QStringLiteral("<li><a href=\"%1\">%2</a><i>乙</i></li>").arg(c.href, c.title), items,
            rng));
        EXPECT_EQ(items.links, c.link.isEmpty() ? QStringList() : QStringList{c.link})
            << c.templ.toStdString();
    }
    // Item data blocks hold the value as it is, whatever its characters.
    file.cj.Urlfile.clear();
    for (const QString& data : {QStringLiteral("2024-05-07"), QStringLiteral("乙 b"), QString()}) {
        ListItems items;
        ASSERT_TRUE(ExtractListItems(
            file, QStringLiteral("<li><a href=\"a.htm\">题</a><i>%1</i></li>").arg(data), items, rng));
        EXPECT_EQ(items.itemData,
                  QStringList{QStringLiteral("<@附加信息1@>") + data + QStringLiteral("<@/附加信息1@>")});
    }
}

// The stage's one-step analysis gives what the two steps give, and stops between them
// when asked to.
TEST_F(EngineSteps, ListPageAnalysedInOneStep)
{
    EngineCollectionSteps steps(ctx);
    TRDataFile file;
    file.listlink = QStringLiteral("http://h/list/1.htm");
    file.cj.RLlisttitle =
        QStringLiteral("<li><a href=\"<%fileid%>\">《<%title%>》</a><i><%itemdata1%></i></li>");
    file.cj.lentl = 100;
    const QString page = QStringLiteral("<li><a href=\"/x.htm\">《外面》</a><i></i></li><ul>栏目"
                                        "<li><a href=\"/a.htm\">《标题一》</a><i>甲</i></li></ul>");
    struct Case
    {
        QString area;
        bool stop;
        QStringList titles; // empty: the step fails
    };
    // An area rule that matches gives only the inner entry, and no rule gives both entries. A rule
    // that matches nothing fails, and so does a stop asked for between the steps.
    const Case cases[] = {
        {QStringLiteral("<ul>栏目<%content%></ul>"), false, {QStringLiteral("标题一")}},
        {QString(), false, {QStringLiteral("外面"), QStringLiteral("标题一")}},
        {QStringLiteral("<ol><%content%></ol>"), false, {}},
        {QStringLiteral("<ul>栏目<%content%></ul>"), true, {}},
    };
    for (const Case& c : cases) {
        file.cj.RLlist = c.area;
        ListItems once;
        int asked = 0;
        const bool ok = steps.AnalyseListPage(file, page, once, [&] {
            ++asked;
            return c.stop;
        });
        EXPECT_EQ(ok, !c.titles.isEmpty()) << c.area.toStdString();
        EXPECT_EQ(once.titles, c.titles);
        if (!ok)
            continue;
        // A successful analysis asks the stop callback exactly once.
        EXPECT_EQ(asked, 1);
        ListItems twice;
        ASSERT_TRUE(steps.ExtractListItems(file, steps.ExtractListArea(file, page), twice));
        EXPECT_EQ(once.links, twice.links);
        EXPECT_EQ(once.itemData, twice.itemData);
    }
}

TEST(DuplicateConditions, PerCheckMode)
{
    struct Case
    {
        int chkmode;
        const char* hash;
        const char* text;
    };
    // Mode 0 checks by link, 1 by title and 2 by both. 3 and any unknown value such as 7 give no
    // condition. The expected strings are compared exactly, spaces included.
    const Case cases[] = {
        {0, "hashlink =:link ", "link =:link "},
        {1, "hashtitle =:title ", "title=:title "},
        {2, "hashlink =:link and hashtitle =:title ", "link =:link and title=:title "},
        {3, "", ""},
        {7, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DuplicateCondition(c.chkmode, true), QString::fromLatin1(c.hash));
        EXPECT_EQ(DuplicateCondition(c.chkmode, false), QString::fromLatin1(c.text));
    }
}

TEST_F(EngineSteps, StoreSkipsDuplicatesPerCheckMode)
{
    TRDataPlan plan;
    plan.id = 1;
    plan.rulecj = 5;
    TRDataFile file;
    file.listlink = QStringLiteral("http://h/list");
    run.currentPlanId = QStringLiteral("1");

    // By link, text mode: a blank title is looked up but never stored.
    plan.chkmode = 0;
    // The entry with a title of only blanks is not stored, so only 甲 remains.
    EXPECT_TRUE(StoreListItems(ctx, file, plan,
                               entries({{QStringLiteral("http://h/1"), QStringLiteral("甲")},
                                        {QStringLiteral("http://h/2"), QStringLiteral("  ")}})));
    EXPECT_EQ(titles(1), QStringList{QStringLiteral("甲")});
    // By title: two equal titles on one page, the second in storing order is skipped
    // (it finds the first inside the same transaction).
    plan.chkmode = 1;
    // The two titles differ only in a tab, yet only one row is stored, so the check treats them as
    // the same title; the count logged is 1.
    EXPECT_TRUE(StoreListItems(ctx, file, plan,
                               entries({{QStringLiteral("http://h/3"), QStringLiteral("乙\t 丙")},
                                        {QStringLiteral("http://h/4"), QStringLiteral("乙 丙")}})));
    EXPECT_EQ(titles(1), (QStringList{QStringLiteral("甲"), QStringLiteral("乙 丙")}));
    EXPECT_TRUE(log.contains(QStringLiteral("状态：采集列表结束，入库数量：1"), LogColour::Blue));

    // selfchk: another plan may store the same link again.
    plan.id = 2;
    plan.chkmode = 0;
    plan.selfchk = true;
    run.currentPlanId = QStringLiteral("2");
    EXPECT_TRUE(
        StoreListItems(ctx, file, plan, entries({{QStringLiteral("http://h/1"), QStringLiteral("甲")}})));
    EXPECT_EQ(titles(2), QStringList{QStringLiteral("甲")});

    // Hash mode compares hashes: a link differing in letter case is another article.
    settings.listHasHashColumns = true;
    EXPECT_TRUE(StoreListItems(ctx, file, plan,
                               entries({{QStringLiteral("http://h/A"), QStringLiteral("丁")},
                                        {QStringLiteral("http://h/a"), QStringLiteral("丁")}})));
    EXPECT_TRUE(
        StoreListItems(ctx, file, plan, entries({{QStringLiteral("http://h/a"), QStringLiteral("丁")}})));
    EXPECT_EQ(titles(2), (QStringList{QStringLiteral("甲"), QStringLiteral("丁"), QStringLiteral("丁")}));
    QSqlQuery q(folder.db());
    q.exec(QStringLiteral("SELECT hashlink FROM list WHERE link='http://h/a'"));
    ASSERT_TRUE(q.next());
    // The stored hashlink is HashText of the link.
    EXPECT_EQ(q.value(0).toString(), HashText(QStringLiteral("http://h/a")));

    // An empty list succeeds and logs that there are no usable entries.
    EXPECT_TRUE(StoreListItems(ctx, file, plan, {})); // nothing to store is no failure
    EXPECT_TRUE(log.contains(QStringLiteral("状态：无可用列表项"), LogColour::Black));
}

TEST_F(EngineSteps, StopDuringTheStoreEndsTheTransaction)
{
    TRDataPlan plan;
    plan.id = 1;
    plan.chkmode = 3;
    TRDataFile file;
    // The stop is set before the call, so the store fails at once, logs the stop and prints no
    // count line.
    run.stop = true;
    EXPECT_FALSE(
        StoreListItems(ctx, file, plan, entries({{QStringLiteral("http://h/1"), QStringLiteral("甲")}})));
    EXPECT_TRUE(log.contains(QStringLiteral("状态：操作停止"), LogColour::Black));
    EXPECT_FALSE(log.containsEnding(QStringLiteral("入库数量：0")));
    // The connection is free for a new transaction.
    EXPECT_TRUE(folder.db().transaction());
    folder.db().rollback();
}

TEST_F(EngineSteps, InsertsThatFailAreReportedInTheWorkLog)
{
    const TRDataPlan plan = planRefusing(QStringLiteral("%/2"));
    TRDataFile file;
    // The refused entry sits between two good ones: on either store the one after it is
    // still stored, in the same transaction.
    EXPECT_FALSE(StoreListItems(ctx, file, plan,
                                entries({{QStringLiteral("http://h/1"), QStringLiteral("甲")},
                                         {QStringLiteral("http://h/2"), QStringLiteral("乙")},
                                         {QStringLiteral("http://h/3"), QStringLiteral("丙")}})));
    QStringList stored = titles(1);
    // Sorted because this test is about what is stored, not in which order.
    stored.sort();
    EXPECT_EQ(stored, QStringList({QStringLiteral("丙"), QStringLiteral("甲")}));
    bool named = false;
    // The refusal must appear as a red line in the Info pane that carries the database's message.
    for (const auto& l : log.lines)
        named = named || (l.pane == Pane::Info && l.colour == LogColour::Red &&
                          l.text.startsWith(QStringLiteral("错误：文章入库失败：")) &&
                          l.text.contains(QStringLiteral("disk is full")));
    EXPECT_TRUE(named);
    EXPECT_TRUE(log.contains(QStringLiteral("错误：1篇文章未能入库"), LogColour::Red));
}

TEST(LevelTemplate, FieldsAndListData)
{
    TRDataFile file;
    file.link = QStringLiteral("http://h/a/1.htm");
    file.listTitle = QStringLiteral("标题");
    file.paras = QStringLiteral("<@附加信息2@>x2<@/附加信息2@>");
    const QList<QPair<QString, QString>> fields{{QStringLiteral("fileid"), QStringLiteral("d/9.htm")}};
    EXPECT_EQ(ExpandLevelTemplate(QStringLiteral("<[文章网址]>?page=2"), fields, file),
              QStringLiteral("http://h/a/1.htm?page=2"));
    EXPECT_EQ(ExpandLevelTemplate(QStringLiteral("/<%FILEID%>?t=<[标题]>&e=<[附加信息2]>"), fields, file),
              QStringLiteral("/d/9.htm?t=标题&e=x2"));
}

TEST(PaginationCounters, Sequences)
{
    struct Case
    {
        const char* start;
        const char* end;
        int step;
        int max;
        QStringList expected;
    };
    // The test cases show several rules. A start with a leading zero fixes the width (01 to 10), a
    // start above the end counts down, and a step that overshoots the end stops before it (1, 4,
    // 7). Two spellings of the same number give a single counter. max bounds the list, and a step
    // that would overflow past the 64-bit maximum gives only the start.
    const Case cases[] = {
        {"2", "5", 1, 100, {"2", "3", "4", "5"}},
        {"01", "10", 1, 100, {"01", "02", "03", "04", "05", "06", "07", "08", "09", "10"}},
        {"10", "1", 1, 100, {"10", "9", "8", "7", "6", "5", "4", "3", "2", "1"}},
        {"1", "7", 3, 100, {"1", "4", "7"}},
        {"1", "8", 3, 100, {"1", "4", "7"}},
        {"1", "3", 0, 100, {"1", "2", "3"}}, // a step below 1 counts as 1
        {"1", "3", -5, 100, {"1", "2", "3"}},
        {"1", "01", 1, 100, {"1"}},                       // equal numbers, different spelling
        {"1", "99999999999", 1, 4, {"1", "2", "3", "4"}}, // bounded whatever the range
        {"9223372036854775806", "9223372036854775807", 5, 10, {"9223372036854775806"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PageCounters(c.start, c.end, c.step, c.max), c.expected) << c.start << ".." << c.end;
    // A start that is not a number gives an empty list and sets the error text.
    QString error;
    EXPECT_TRUE(PageCounters(QStringLiteral("x"), QStringLiteral("3"), 1, 10, &error).isEmpty());
    EXPECT_EQ(error, QStringLiteral("错误：数据分页-逻辑方式中分页增量起始编号必须为数字"));
}

TEST(PaginationUrls, ComputedListsEnd)
{
    RecordingLog log;
    TRDataFile file;
    // Split by this pattern, the first URL gives a fileid of 7, and each counter from 2 to 4 fills
    // <%step%>, giving 7_2.htm to 7_4.htm beside the first page.
    file.cj.subpageRL2 = QStringLiteral("<%var%>/a/<%fileid%>.htm");
    file.cj.subpagestart = QStringLiteral("2");
    file.cj.subpagestep = 1;

    file.cj.subpageurl2 = QStringLiteral("<%fileid%>_<%step%>.htm");
    file.cj.subpageend = QStringLiteral("4");
    QStringList urls{QStringLiteral("http://h/a/7.htm")};
    BuildPageUrls(file, urls);
    EXPECT_EQ(urls,
              (QStringList{QStringLiteral("http://h/a/7.htm"), QStringLiteral("http://h/a/7_2.htm"),
                           QStringLiteral("http://h/a/7_3.htm"), QStringLiteral("http://h/a/7_4.htm")}));

    // No page number in the template and a huge range: one further URL, and the loop ends.
    file.cj.subpageurl2 = QStringLiteral("/p/<%fileid%>.htm");
    file.cj.subpageend = QStringLiteral("900000000000");
    urls = {QStringLiteral("http://h/a/7.htm")};
    BuildPageUrls(file, urls);
    EXPECT_EQ(urls, (QStringList{QStringLiteral("http://h/a/7.htm"), QStringLiteral("http://h/p/7.htm")}));

    // A real range larger than the cap stops after the 2001st URL.
    file.cj.subpageurl2 = QStringLiteral("<%fileid%>_<%step%>.htm");
    urls = {QStringLiteral("http://h/a/7.htm")};
    BuildPageUrls(file, urls);
    // The result is the first URL plus kMaxPageUrls more, with a green notice logged.
    EXPECT_EQ(urls.size(), kMaxPageUrls + 1);
    EXPECT_TRUE(log.contains(QStringLiteral("提示：分页数量已超过上限，更多将忽略"), LogColour::Green));
}

TEST(PaginationSignatures, PageAndLastPageTests)
{
    TRDataCj rule;
    struct Case
    {
        const char* code;
        int sense;
        const char* page;
        bool valid;
    };
    // With sense 1 a page is valid only when it contains the code; with sense 0 only when it lacks
    // it. An empty code makes every page valid.
    const Case valid[] = {{"NEXT", 1, "a next b", true},
                          {"NEXT", 1, "a b", false},
                          {"NEXT", 0, "a next", false},
                          {"", 0, "a", true},
                          {"", 1, "a", true}};
    for (const Case& c : valid) {
        rule.subpagecode = QString::fromLatin1(c.code);
        rule.spcodevalid = c.sense;
        EXPECT_EQ(IsValidPaginationPage(rule, QString::fromLatin1(c.page)), c.valid)
            << c.code << c.sense << c.page;
    }
    // With sense 1 a page is the last one when it contains the code, with sense 0 when it lacks
    // it. An empty code never marks a last page.
    const Case last[] = {{"END", 1, "the end", true},
                         {"END", 0, "the end", false},
                         {"END", 0, "more", true},
                         {"", 1, "end", false},
                         {"", 0, "end", false}};
    for (const Case& c : last) {
        rule.subpageendcode = QString::fromLatin1(c.code);
        rule.spendcodevalid = c.sense;
        EXPECT_EQ(IsLastPaginationPage(rule, QString::fromLatin1(c.page)), c.valid)
            << c.code << c.sense << c.page;
    }
}

TEST(ItemUrls, AttributesAndLines)
{
    TRDataCj rule;
    rule.urlattr = QStringLiteral("src|href");
    rule.ljxzlw = QStringLiteral("javascript:\r\nmailto:");
    const QString page = QStringLiteral("http://h/a/b/c.htm");
    struct Case
    {
        const char* value;
        const char* expected;
    };
    // Attributes from the | list match in any case, quoted or bare, and both occurrences are
    // rewritten. Values starting with a prefix from ljxzlw, and absolute URLs, are kept.
    const Case cases[] = {
        {"<img src=\"../img/a.jpg\">", "<img src=\"http://h/a/img/a.jpg\">"},
        {"<img SRC='/x.gif'/>", "<img SRC='http://h/x.gif'/>"},
        {"<a href=\"javascript:void(0)\">x</a>", "<a href=\"javascript:void(0)\">x</a>"},
        {"<a href=\"http://o/p\">x</a>", "<a href=\"http://o/p\">x</a>"},
        {"<img src=d.png> <img src=d.png>", "<img src=http://h/a/b/d.png> <img src=http://h/a/b/d.png>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FixAttributeUrls(page, QString::fromLatin1(c.value), rule), QString::fromLatin1(c.expected))
            << c.value;
    // With no page URL there is nothing to resolve against, so the text comes back unchanged.
    EXPECT_EQ(FixAttributeUrls(QString(), QStringLiteral("<img src=a.gif>"), rule),
              QStringLiteral("<img src=a.gif>"));

    // Each line is trimmed and resolved against the page, and the lines are joined with #-0-#; the
    // excluded mailto: line is kept as it is.
    EXPECT_EQ(
        FixItemUrls(page, rule.ljxzlw, QStringLiteral(" a.zip \r\n/d/b.rar\r\nhttp://o/c.7z\r\nmailto:x")),
        QStringLiteral("http://h/a/b/a.zip#-0-#http://h/d/b.rar#-0-#http://o/c.7z#-0-#mailto:x"));
}

TEST(ItemValues, ExtractionAndSeparatorTrim)
{
    TRDataFile file;
    file.pageSources = {QString(), QStringLiteral("<b> 一 </b><b>二</b><b>三 </b>")};
    TRParaItem item;
    item.pageIndex = 1;
    // A rule without a content tag gives its own text with the tags removed.
    item.rule = QStringLiteral("来源：<%var%>苔园<%title%>");
    EXPECT_EQ(ExtractItemValue(item, file), QStringLiteral("来源：苔园"));
    item.rule = QStringLiteral("<b><%content%></b>");
    EXPECT_EQ(ExtractItemValue(item, file), QStringLiteral(" 一 "));
    item.matchMany = true;
    // matchMany joins every match with #-0-#, keeping each match's blanks untrimmed.
    EXPECT_EQ(ExtractItemValue(item, file), QStringLiteral(" 一 #-0-#二#-0-#三 "));
    // An index past the end of pageSources gives an empty value rather than an error.
    item.pageIndex = 2; // a level that was never fetched
    EXPECT_EQ(ExtractItemValue(item, file), QString());

    // Full-width blanks around separators go; characters sharing their bytes stay.
    EXPECT_EQ(TrimAroundSeparators(QStringLiteral(" 一 　#-0-#　 二 #-0-#啊")),
              QStringLiteral(" 一#-0-#二#-0-#啊"));
    EXPECT_EQ(TrimAroundSeparators(QStringLiteral("▲#-0-#　°")), QStringLiteral("▲#-0-#°"));
}

namespace {

TRParaItem makeItem(const QString& name, const QString& rule, int page = 1)
{
    TRParaItem item;
    item.name = name;
    item.rule = rule;
    item.pageIndex = page;
    // used is set so that the analysis includes the item.
    item.used = true;
    return item;
}

} // namespace

TEST_F(EngineSteps, TitleOutcomes)
{
    Tsynthread worker;
    struct Case
    {
        const char* listTitle;
        bool iscut;
        const char* keywords;
        const char* sensitive;
        int result;
        const char* message; // red line in the work log, or ""
    };
    // With the length bounds 1 to 4 set below, the cases go as follows. A five-character title
    // gives 1 unless iscut is set. A missing keyword gives 1, a sensitive word gives 2, and an
    // empty title gives 1.
    const Case cases[] = {
        {"苔藓花园", false, "", "", 0, ""},
        {"苔藓花园小", false, "", "", 1, "状态：标题字数大于或小于发布设置"}, // one over Len_t_l
        {"苔藓花园小", true, "", "", 0, ""},                                  // the cut comes later
        {"苔藓花园", false, "石头", "", 1, "提示：标题未包含关键词"},
        {"苔藓花园", false, "苔藓", "花园", 2, "提示：标题含有敏感词 “花园”"},
        {"", false, "", "", 1, "状态：标题无内容"},
    };
    for (const Case& c : cases) {
        TRDataFile file;
        file.title = file.listTitle = QString::fromUtf8(c.listTitle);
        file.items = {makeItem(items::kTitle, QString())};
        file.post.Len_t_s = 1;
        file.post.Len_t_l = 4;
        file.post.iscut = c.iscut;
        file.key.key_title = QString::fromUtf8(c.keywords);
        file.key.mg_title = QString::fromUtf8(c.sensitive);
        log.lines.clear();
        EXPECT_EQ(ResolveTitleItem(ctx, worker, file), c.result) << c.listTitle;
        if (*c.message) {
            EXPECT_TRUE(log.contains(QString::fromUtf8(c.message), LogColour::Red)) << c.message;
        }
        // Each case has an empty title rule, so the list title is reused and that is logged in
        // black.
        EXPECT_TRUE(log.contains(QStringLiteral("状态：沿用列表标题"), LogColour::Black));
    }

    // A fixed title rule: the text without its tags.
    TRDataFile file;
    file.pageSources = {QString(), QStringLiteral("<p>x</p>")};
    // A fixed rule is not matched against the page; its text with the tags removed becomes the
    // title.
    file.items = {makeItem(items::kTitle, QStringLiteral("固定<%var%>标题"))};
    file.post.Len_t_l = 10;
    EXPECT_EQ(ResolveTitleItem(ctx, worker, file), 0);
    EXPECT_EQ(file.title, QStringLiteral("固定标题"));
}

TEST_F(EngineSteps, DataItemOutcomes)
{
    Tsynthread worker;
    const auto article = [] {
        TRDataFile file;
        file.title = QStringLiteral("标题");
        file.litpic = QStringLiteral("http://h/list.gif");
        file.pageUrls = {QString(), QStringLiteral("http://h/a/1.htm"), QString()};
        file.pageSources = {QString(), QStringLiteral("<div> 正文一 </div><div>正文二</div><i>/b.gif</i>"),
                            QString()};
        TRParaItem content = makeItem(items::kContent, QStringLiteral("<div><%content%></div>"));
        content.matchMany = true;
        content.trim = true;
        file.items = {makeItem(items::kTitle, QString()), content, makeItem(items::kThumbnail, QString())};
        return file;
    };

    TRDataFile file = article();
    EXPECT_EQ(AnalyseDataItems(ctx, worker, file), 0);
    // With matchMany and trim, " 正文一 " loses its blanks before the join.
    EXPECT_EQ(file.items[1].value, QStringLiteral("正文一#-0-#正文二"));
    EXPECT_EQ(file.litpic, QStringLiteral("http://h/list.gif")); // no rule: the list's thumbnail stays

    // A thumbnail rule replaces the list's thumbnail and is written back as a URL.
    file = article();
    file.items[2].rule = QStringLiteral("<i><%content%></i>");
    file.items[2].isFileUrl = true;
    EXPECT_EQ(AnalyseDataItems(ctx, worker, file), 0);
    EXPECT_EQ(file.litpic, QStringLiteral("http://h/b.gif"));

    // An item on a level that was never fetched is empty; "not empty" fails the article.
    file = article();
    // Index 2 points at the empty third source, so the value is empty.
    TRParaItem extra = makeItem(items::kExtra1, QStringLiteral("<b><%content%></b>"), 2);
    extra.notEmpty = true;
    file.items.append(extra);
    EXPECT_EQ(AnalyseDataItems(ctx, worker, file), 1);
    EXPECT_TRUE(
        log.contains(QStringLiteral("提示：有不允许空值的数据项 [附加信息1] 整理结果为空"), LogColour::Red));

    // The content's keyword and sensitive-word tests give 2.
    file = article();
    file.key.key_content = QStringLiteral("石头");
    EXPECT_EQ(AnalyseDataItems(ctx, worker, file), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("提示：文章正文未含有关键词"), LogColour::Red));
    file = article();
    file.key.mg_content = QStringLiteral("正文二");
    EXPECT_EQ(AnalyseDataItems(ctx, worker, file), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("提示：文章正文含有敏感词 “正文二”"), LogColour::Red));

    // A stop ends the analysis.
    file = article();
    run.stop = true;
    // With run.stop set, analysis ends with result 1.
    EXPECT_EQ(AnalyseDataItems(ctx, worker, file), 1);
}

TEST_F(EngineSteps, AFailingTidyRuleIsReportedAndTheValueKept)
{
    Tsynthread worker;
    // The first rule makes the pattern engine give up on this long value; the second works.
    const QString group = QStringLiteral("<@g@><%~%><%itemdata1%><%itemdata2%><%itemdata3%>!b<%=%>x<%~%>"
                                         "b<%=%>B<%~%><@/g@>");
    // 3000 'a' and a final 'b': the first rule gives up on this value, while the second turns b
    // into B.
    const QString body = QString(3000, u'a') + u'b';
    for (const QString& name : {items::kTitle, items::kContent}) {
        SCOPED_TRACE(name.toStdString());
        TRDataFile file;
        file.title = QStringLiteral("标题");
        file.post.Len_t_l = 5000;
        file.cj.zhengliitem = group;
        file.pageUrls = {QString(), QStringLiteral("http://h/a/1.htm")};
        file.pageSources = {QString(), QStringLiteral("<div>") + body + QStringLiteral("</div>")};
        file.items = {makeItem(items::kTitle, QString()), makeItem(items::kContent, QString())};
        // The rule goes on the item under test; the other item keeps its empty rule.
        TRParaItem& item = file.items[name == items::kTitle ? 0 : 1];
        item.rule = QStringLiteral("<div><%content%></div>");
        item.tidyGroup = QStringLiteral("g");
        log.lines.clear();
        const int result =
            name == items::kTitle ? ResolveTitleItem(ctx, worker, file) : AnalyseDataItems(ctx, worker, file);
        EXPECT_EQ(result, 0);
        // The value keeps the first rule's failure and still gets the second rule's change.
        EXPECT_EQ(name == items::kTitle ? file.title : file.items[1].value, QString(3000, u'a') + u'B');
        const auto warning =
            std::find_if(log.lines.begin(), log.lines.end(), [&](const RecordingLog::Line& l) {
                return l.pane == Pane::Info && l.colour == LogColour::Purple &&
                       l.text.startsWith(
                           QStringLiteral("警告：数据项 [%1] 的整理组 [g] 有一条规则未能执行").arg(name));
            });
        ASSERT_NE(warning, log.lines.end());
        ASSERT_NE(std::next(warning), log.lines.end());
        // The purple warning is followed by a line that shows the failed rule's search part,
        // indented.
        EXPECT_EQ(std::next(warning)->text,
                  QStringLiteral("      <%itemdata1%><%itemdata2%><%itemdata3%>!b"));
    }
}

// A page longer than one group of entries (the server stores them in groups under one
// savepoint), with an entry the store refuses and a link that comes twice: on either store
// every other entry is stored once, in storing order (last entry first), and the refusal
// is reported once.
TEST_F(EngineSteps, ALongPageWithARefusedEntryKeepsOrderAndCounts)
{
    const TRDataPlan plan = planRefusing(QStringLiteral("%/refused"));
    TRDataFile file;
    QList<std::pair<QString, QString>> page;
    for (int n = 1; n <= 150; ++n)
        page.append({QStringLiteral("http://h/%1").arg(n), QStringLiteral("标题%1").arg(n)});
    page.insert(100, {QStringLiteral("http://h/refused"), QStringLiteral("拒")});
    page.insert(20, {QStringLiteral("http://h/77"), QStringLiteral("again")});

    QStringList expected;
    QSet<QString> seen;
    // Walking from the last entry to the first, the later 标题77 is met before "again", so "again"
    // is the copy that is skipped.
    for (qsizetype i = page.size() - 1; i >= 0; --i) {
        const auto& [link, title] = page.at(i);
        if (link.endsWith(QStringLiteral("/refused")) || seen.contains(link))
            continue;
        seen.insert(link);
        expected << title;
    }
    ASSERT_EQ(expected.size(), 150);

    // The call fails because of the refusal, yet it stores all 150 other entries and logs one red
    // summary.
    EXPECT_FALSE(StoreListItems(ctx, file, plan, entries(page)));
    EXPECT_EQ(titles(1), expected);
    EXPECT_TRUE(log.contains(QStringLiteral("状态：采集列表结束，入库数量：150"), LogColour::Blue));
    EXPECT_TRUE(log.contains(QStringLiteral("错误：1篇文章未能入库"), LogColour::Red));
    int reported = 0, warned = 0;
    for (const auto& l : log.lines) {
        reported += l.text.startsWith(QStringLiteral("错误：文章入库失败："));
        // The refusal must show up once among the work-log errors and once in the Analysis pane.
        warned += l.pane == Pane::Analysis && l.text.contains(QStringLiteral("disk is full"));
    }
    EXPECT_EQ(reported, 1);
    EXPECT_EQ(warned, 1);
    // The report names each stored entry once, numbered in storing order.
    bool numbered = false;
    for (const auto& l : log.lines)
        numbered = numbered || (l.text.startsWith(QStringLiteral("1.http://h/150\r\n")) &&
                                l.text.contains(QStringLiteral("\r\n150.http://h/1\r\n")));
    EXPECT_TRUE(numbered);
}
