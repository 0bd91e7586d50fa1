/*
 * Tests LoadArticle and LoadPlanWithRules against a scratch store. Each test builds a Fixture,
 * whose constructor inserts a collection rule, an intermediate rule, a publishing rule and a plan
 * pointing at all three, then adds a list row through article() and loads it by its id text. The
 * assertions pin down several things: how the rule texts become items, per-item switches, page
 * indexes and publishing parameters; which failure gives which message; and that every load reads
 * the rows as they are at that moment, not a result kept from an earlier load.
 */
#include "storage/article.h"
#include "support/testdb.h"

#include <QSet>
#include <functional>
#include <gtest/gtest.h>

using namespace mossgrove;
using mossgrove::test::TestFolder;

namespace {

// Owns the TestFolder and the ids of the four rows it inserts. The constructor must run before
// article() or any test UPDATE, since both rely on these ids.
struct Fixture
{
    TestFolder f;
    // Row ids returned by TestFolder::insert; they stay zero only until the constructor body has
    // run.
    int cj = 0, key = 0, post = 0, plan = 0;

    // paralistvalue is the only rule text a test can swap at construction. The default declares
    // one parameter, content, whose template refers to 正文 and 作者, and that reference is what makes
    // 作者 count as used in the first test.
    explicit Fixture(
        const QString& paralistvalue = QStringLiteral("<@content@><[正文]> <[作者]><@/content@>"))
    {
        // pagesname lists two pages, and pagesitem puts 作者 on 列表页 and 正文, 标题, 来源 on 内容页. The tests
        // read these back as pageIndex 1 and 2, and spfrompage naming 内容页 gives paginatedPageIndex
        // 2. userparaflag gives 正文 eleven values, 作者 three and 来源 exactly eight, so each value
        // count checked below has a row.
        cj = f.insert(
            QStringLiteral("rule_c"),
            {{QStringLiteral("name"), QStringLiteral("cj")},
             {QStringLiteral("Urllist"), QStringLiteral("http://src/list")},
             {QStringLiteral("RLlisttitle"), QStringLiteral("<a href=\"<%fileid%>\">")},
             {QStringLiteral("pagesname"), QStringLiteral("列表页\r\n内容页")},
             {QStringLiteral("pagesitem"), QStringLiteral("<@列表页@>作者\r\n\r\n<@/列表页@>\r\n"
                                                          "<@内容页@>正文\r\n标题\r\n来源<@/内容页@>")},
             {QStringLiteral("pagesrule"), QStringLiteral("<@列表页@><a href=\"<%fileid%>\"><@/列表页@>")},
             {QStringLiteral("spfrompage"), QStringLiteral("内容页")},
             {QStringLiteral("userpararule"),
              QStringLiteral(
                  "<@正文@>  <div><%content%></div>  <@/正文@>\r\n<@作者@>by <%content%><@/作者@>")},
             {QStringLiteral("userparaflag"),
              QStringLiteral("<@正文@>-1,0,0,清理,True, .jpg ,-1,-1,-1,0,-1<@/正文@>\r\n"
                             "<@作者@>0,0,-1<@/作者@>\r\n<@来源@>0,0,0,g,0,,0,True<@/来源@>")}});
        // The intermediate rule needs only a name here; Failures later unsets the plan's rulemg
        // and deletes nothing from this row.
        key = f.insert(QStringLiteral("rule_key"), {{QStringLiteral("name"), QStringLiteral("k")}});
        // ptitle, pcontent and psurl name the parameters that receive 标题, 正文 and 文章网址. The tests
        // expect each one after the paralistvalue entries, unless that list already declares it.
        post = f.insert(QStringLiteral("rule_post"),
                        {{QStringLiteral("name"), QStringLiteral("w")},
                         {QStringLiteral("URLpost"), QStringLiteral("http://t/post")},
                         {QStringLiteral("ptitle"), QStringLiteral("title")},
                         {QStringLiteral("pcontent"), QStringLiteral("content")},
                         {QStringLiteral("psurl"), QStringLiteral("source")},
                         {QStringLiteral("paralistvalue"), paralistvalue}});
        // plandelay 12 is the value the first test reads back through the TRDataPlan filled by
        // LoadArticle.
        plan = f.insert(QStringLiteral("plan"), {{QStringLiteral("name"), QStringLiteral("方案一")},
                                                 {QStringLiteral("rulecj"), cj},
                                                 {QStringLiteral("rulemg"), key},
                                                 {QStringLiteral("rulepost"), post},
                                                 {QStringLiteral("plandelay"), 12}});
    }

    // Inserts one list row for the fixture's plan and returns its id.
    int article(const QVariantMap& extra = {})
    {
        // link and listlink carry spaces on both sides, so the first test can check that the
        // loaded link and first page URL come back trimmed.
        QVariantMap row{{QStringLiteral("planid"), plan},
                        {QStringLiteral("title"), QStringLiteral("第一篇")},
                        {QStringLiteral("link"), QStringLiteral(" http://src/1.html ")},
                        {QStringLiteral("listlink"), QStringLiteral(" http://src/list ")},
                        {QStringLiteral("posttime"), QStringLiteral("2026-01-02 03:04:05")},
                        {QStringLiteral("errflag"), 0}};
        // QVariantMap::insert replaces existing keys, so extra overrides these defaults. A null
        // QVariant stores NULL, as Failures does for title and NullPosttimeMeansNow does for
        // posttime.
        row.insert(extra);
        return f.insert(QStringLiteral("list"), row);
    }
};

// Linear search by name returning a pointer into file.items, or nullptr when no item has that
// name. The pointer is only good while file and its items vector stay unchanged.
const TRParaItem* item(const TRDataFile& file, const QString& name)
{
    for (const TRParaItem& i : file.items) {
        if (i.name == name)
            return &i;
    }
    return nullptr;
}

} // namespace

TEST(LoadArticle, ItemsOptionsPagesAndParameters)
{
    Fixture fx;
    TRDataFile file;
    TRDataPlan plan;
    // The final true is the trim setting; ItemsFollowEveryEditOfTheRule shows that false keeps the
    // spaces around 正文's rule.
    LoadArticle(fx.f.db(), file, plan, QString::number(fx.article()), true);
    ASSERT_TRUE(file.loaded) << file.error.toStdString();
    EXPECT_EQ(plan.plandelay, 12);
    EXPECT_EQ(file.title, QStringLiteral("第一篇"));
    EXPECT_EQ(file.listTitle, file.title);
    EXPECT_EQ(file.link, QStringLiteral("http://src/1.html"));
    EXPECT_EQ(file.posttime, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    EXPECT_EQ(file.storedPosttime, file.posttime);

    QStringList names;
    for (const TRParaItem& i : file.items)
        names << i.name;
    // The order follows pagesitem: 作者 from the list page, then the content page's items, then 缩略图
    // and 文章网址. The blank line after 作者 in pagesitem yields no item.
    EXPECT_EQ(names, QStringList({"作者", "正文", "标题", "来源", "缩略图", "文章网址"}));

    const TRParaItem* content = item(file, QStringLiteral("正文"));
    ASSERT_TRUE(content);
    // Taken from userpararule's 正文 block, with the two spaces on each side removed because trim
    // was true.
    EXPECT_EQ(content->rule, QStringLiteral("<div><%content%></div>"));
    // The eleven flags read in order, -1 meaning on and 0 off, so -1,0,0,清理,True, .jpg
    // ,-1,-1,-1,0,-1 works out as follows. matchMany is on and containsFiles off; the fourth value
    // is the tidy group, the fifth (True) turns synonymRewrite on, and the sixth is the extension
    // with spaces stripped. Then paginated, trim and notEmpty are on, decode off and noReferer on.
    // The third value is not checked here.
    EXPECT_TRUE(content->matchMany);
    EXPECT_FALSE(content->containsFiles);
    EXPECT_EQ(content->tidyGroup, QStringLiteral("清理"));
    EXPECT_TRUE(content->synonymRewrite);
    EXPECT_EQ(content->extension, QStringLiteral(".jpg"));
    EXPECT_TRUE(content->paginated && content->trim && content->notEmpty);
    EXPECT_FALSE(content->decode);
    EXPECT_TRUE(content->noReferer);
    // Page indexes count from 1 in pagesname order, and 内容页 is the second name.
    EXPECT_EQ(content->pageIndex, 2);
    EXPECT_TRUE(content->used);

    const TRParaItem* author = item(file, QStringLiteral("作者"));
    ASSERT_TRUE(author);
    EXPECT_FALSE(author->matchMany || author->isFileUrl); // fewer than four values: all off
    EXPECT_EQ(author->pageIndex, 1);
    EXPECT_TRUE(author->used); // referenced by <[作者]> in a parameter

    const TRParaItem* source = item(file, QStringLiteral("来源"));
    ASSERT_TRUE(source);
    EXPECT_EQ(source->tidyGroup, QStringLiteral("g"));
    EXPECT_FALSE(source->trim); // exactly eight values leave trim and not-empty off
    EXPECT_FALSE(source->notEmpty);
    EXPECT_FALSE(source->used);
    // 缩略图 appears in no pagesitem block, so it has page index 0.
    EXPECT_EQ(item(file, QStringLiteral("缩略图"))->pageIndex, 0);
    EXPECT_EQ(file.paginatedPageIndex, 2);

    // content comes first from paralistvalue and keeps its own template. title and source are then
    // added for ptitle and psurl, and pcontent adds no second content entry because content is
    // already declared.
    ASSERT_EQ(file.postParams.size(), 3);
    EXPECT_EQ(file.postParams[0].name, QStringLiteral("content"));
    EXPECT_EQ(file.postParams[0].templ, QStringLiteral("<[正文]> <[作者]>"));
    EXPECT_EQ(file.postParams[1].name, QStringLiteral("title"));
    EXPECT_EQ(file.postParams[1].templ, QStringLiteral("<[标题]>"));
    EXPECT_EQ(file.postParams[2].name, QStringLiteral("source"));
    EXPECT_EQ(file.postParams[2].templ, QStringLiteral("<[文章网址]>"));

    // pageSources must have the same length as pageUrls, and the first URL is the trimmed
    // listlink.
    ASSERT_EQ(file.pageUrls.size(), 3);
    EXPECT_EQ(file.pageSources.size(), 3);
    EXPECT_EQ(file.pageUrls[0], QStringLiteral("http://src/list"));
}

TEST(LoadArticle, EmptyTemplatesOfNamedParametersGetTheirItem)
{
    // Three declared entries: title with an empty template, one whose name is a single space, and
    // extra with an empty template.
    Fixture fx(QStringLiteral("<@title@><@/title@>\r\n<@ @>skipped<@/ @>\r\n<@extra@><@/extra@>"));
    TRDataFile file;
    TRDataPlan plan;
    LoadArticle(fx.f.db(), file, plan, QString::number(fx.article()), true);
    ASSERT_TRUE(file.loaded) << file.error.toStdString();
    QStringList got;
    for (const TRpostpara& p : file.postParams)
        got << p.name + u'=' + p.templ;
    // The space-named entry is dropped. title, named by ptitle, gets <[标题]> filled in, while extra
    // matches no rule parameter and stays empty. content and source, not declared, are appended
    // after them.
    EXPECT_EQ(got, QStringList({"title=<[标题]>", "extra=", "content=<[正文]>", "source=<[文章网址]>"}));
}

TEST(LoadArticle, Failures)
{
    Fixture fx;
    TRDataFile file;
    TRDataPlan plan;
    // An empty id and an id with no row both end in the same not-found message, with loaded false.
    for (const QString& id : {QString(), QStringLiteral("999")}) {
        LoadArticle(fx.f.db(), file, plan, id, true);
        EXPECT_FALSE(file.loaded);
        EXPECT_EQ(file.error, QStringLiteral("未找到该文章"));
    }
    // A row whose title is NULL is reported exactly like a missing article.
    LoadArticle(fx.f.db(), file, plan, QString::number(fx.article({{QStringLiteral("title"), QVariant()}})),
                true);
    EXPECT_EQ(file.error, QStringLiteral("未找到该文章"));

    // With the plan's intermediate rule unset, the message names the plan and that rule.
    fx.f.exec(QStringLiteral("UPDATE plan SET rulemg=NULL"));
    LoadArticle(fx.f.db(), file, plan, QString::number(fx.article()), true);
    EXPECT_FALSE(file.loaded);
    EXPECT_EQ(file.error, QStringLiteral("方案（方案一）的“中间规则”未设置，请修改！"));

    // rulemg is restored so the check moves on, and rulepost points at an id with no row, which
    // gives the publishing-rule message.
    fx.f.exec(QStringLiteral("UPDATE plan SET rulemg=%1, rulepost=777").arg(fx.key));
    LoadArticle(fx.f.db(), file, plan, QString::number(fx.article()), true);
    EXPECT_EQ(file.error, QStringLiteral("未找到方案 方案一 所选择的发布规则！"));
}

TEST(LoadArticle, NullPosttimeMeansNow)
{
    Fixture fx;
    TRDataFile file;
    TRDataPlan plan;
    // One second of slack, so a load within the same second as this reading still satisfies
    // EXPECT_GE.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    LoadArticle(fx.f.db(), file, plan,
                QString::number(fx.article({{QStringLiteral("posttime"), QVariant()}})), true);
    ASSERT_TRUE(file.loaded);
    EXPECT_GE(file.posttime, before);
}

// The items derived from a rule's texts are reused for the next article of the same
// texts only: every edit of a text they come from, and the trim setting, shows at once.
TEST(LoadArticle, ItemsFollowEveryEditOfTheRule)
{
    Fixture fx;
    const QString id = QString::number(fx.article());
    // Each call builds fresh TRDataFile and TRDataPlan values, so a difference between calls can
    // only come from the rows or the trim argument.
    const auto load = [&](bool trim) {
        TRDataFile file;
        TRDataPlan plan;
        LoadArticle(fx.f.db(), file, plan, id, trim);
        EXPECT_TRUE(file.loaded) << file.error.toStdString();
        return file;
    };
    const auto content = [](const TRDataFile& file) {
        const TRParaItem* i = item(file, QStringLiteral("正文"));
        return i ? *i : TRParaItem();
    };
    // With trim false the two spaces on each side survive. The repeated trim-true load checks that
    // a result reused for unchanged texts is still right.
    EXPECT_EQ(content(load(false)).rule, QStringLiteral("  <div><%content%></div>  "));
    EXPECT_EQ(content(load(true)).rule, QStringLiteral("<div><%content%></div>"));
    EXPECT_EQ(content(load(true)).rule, QStringLiteral("<div><%content%></div>"));

    fx.f.exec(QStringLiteral("UPDATE rule_c SET userpararule='<@正文@><p><%content%></p><@/正文@>'"));
    EXPECT_EQ(content(load(true)).rule, QStringLiteral("<p><%content%></p>"));

    // Five values: 0 first turns matchMany off, and -1 second turns containsFiles on.
    fx.f.exec(QStringLiteral("UPDATE rule_c SET userparaflag='<@正文@>0,-1,0,,0<@/正文@>'"));
    TRParaItem c = content(load(true));
    EXPECT_FALSE(c.matchMany);
    EXPECT_TRUE(c.containsFiles);

    // Naming the first page in spfrompage moves paginatedPageIndex to 1.
    fx.f.exec(QStringLiteral("UPDATE rule_c SET spfrompage='列表页'"));
    EXPECT_EQ(load(true).paginatedPageIndex, 1);

    // 正文 moves to the first page; 来源 is no longer listed anywhere.
    fx.f.exec(QStringLiteral("UPDATE rule_c SET pagesitem='<@列表页@>正文\r\n作者<@/列表页@>\r\n"
                             "<@内容页@>标题<@/内容页@>'"));
    const TRDataFile moved = load(true);
    EXPECT_EQ(content(moved).pageIndex, 1);
    EXPECT_EQ(item(moved, QStringLiteral("来源")), nullptr);
    ASSERT_TRUE(item(moved, QStringLiteral("作者")));
    EXPECT_TRUE(item(moved, QStringLiteral("作者"))->used);

    // content no longer refers to 作者, so the item is still built but no longer marked used.
    fx.f.exec(QStringLiteral("UPDATE rule_post SET paralistvalue='<@content@><[标题]><@/content@>'"));
    const TRDataFile unused = load(true);
    ASSERT_TRUE(item(unused, QStringLiteral("作者")));
    EXPECT_FALSE(item(unused, QStringLiteral("作者"))->used);
}

// A plan and its rules loaded again for the next article: whatever was edited in between,
// in any of the four rows, is what the load gives, and the synonyms are drawn anew.
TEST(LoadPlanWithRules, EveryLoadSeesTheRowsAsTheyAreNow)
{
    Fixture fx;
    const QString planId = QString::number(fx.plan);
    struct Loaded
    {
        QString problem;
        TRDataPlan plan;
        TRDataCj cj;
        TRDataKey key;
        TRDataPost post;
    };
    const auto load = [&] {
        Loaded l;
        // The trailing true is the trim setting. A non-empty return is the problem text, and the
        // edit checks below rely on it.
        l.problem = LoadPlanWithRules(fx.f.db(), planId, l.plan, l.cj, l.key, &l.post, true);
        return l;
    };
    ASSERT_TRUE(load().problem.isEmpty()) << load().problem.toStdString();
    // A second intermediate rule; the rulemg edit switches the plan to it, and its mg_title shows
    // which row was read.
    const int otherKey =
        fx.f.insert(QStringLiteral("rule_key"), {{QStringLiteral("name"), QStringLiteral("k2")},
                                                 {QStringLiteral("mg_title"), QStringLiteral("x=y")}});
    struct Edit
    {
        QString sql;
        std::function<bool(const Loaded&)> seen;
    };
    // Edits run in this order and build on each other. For example, URLpost is cleared and then
    // set again, and the final DELETE empties rule_key after the plan points at otherKey.
    const Edit edits[] = {
        {QStringLiteral("UPDATE plan SET plandelay=7"),
         [](const Loaded& l) { return l.plan.plandelay == 7; }},
        {QStringLiteral("UPDATE rule_c SET Urllist='http://src/other'"),
         [](const Loaded& l) { return l.cj.Urllist == QStringLiteral("http://src/other"); }},
        {QStringLiteral("UPDATE rule_key SET key_title='禁'"),
         [](const Loaded& l) { return l.key.key_title == QStringLiteral("禁"); }},
        {QStringLiteral("UPDATE rule_post SET ptitle='subject'"),
         [](const Loaded& l) { return l.post.ptitle == QStringLiteral("subject"); }},
        {QStringLiteral("UPDATE rule_post SET URLpost=''"),
         [](const Loaded& l) { return l.problem.contains(QStringLiteral("发布网址")); }},
        {QStringLiteral("UPDATE rule_post SET URLpost='http://t/post2'"),
         [](const Loaded& l) {
             // Restoring URLpost must clear the problem raised by the previous edit, not just
             // change the field.
             return l.problem.isEmpty() && l.post.URLpost == QStringLiteral("http://t/post2");
         }},
        {QStringLiteral("UPDATE plan SET rulemg=%1").arg(otherKey),
         [](const Loaded& l) { return l.key.mg_title == QStringLiteral("x=y"); }},
        {QStringLiteral("DELETE FROM rule_key"), [](const Loaded& l) { return !l.problem.isEmpty(); }},
    };
    // The load before each edit primes anything the loader might reuse, and both loads after the
    // edit must show it.
    for (const Edit& e : edits) {
        load();
        fx.f.exec(e.sql);
        EXPECT_TRUE(e.seen(load())) << e.sql.toStdString();
        EXPECT_TRUE(e.seen(load())) << "again: " << e.sql.toStdString();
    }

    // One of two synonym lines per load, drawn for each load.
    fx.f.exec(QStringLiteral("UPDATE plan SET rulemg=%1").arg(fx.key));
    // The DELETE above emptied rule_key, so the fixture's key id is inserted again with two
    // synonym lines and usenum 1.
    fx.f.exec(QStringLiteral("INSERT INTO rule_key (id, name, synword, usenum) VALUES (%1, 'k', "
                             "'甲=乙\r\n丙=丁', 1)")
                  .arg(fx.key));
    QSet<QString> drawn;
    // Forty draws of one line out of two; the set must end up holding both lines, never a third
    // text.
    for (int i = 0; i < 40; ++i) {
        const Loaded l = load();
        ASSERT_TRUE(l.problem.isEmpty()) << l.problem.toStdString();
        drawn.insert(l.key.synword);
    }
    EXPECT_EQ(drawn, (QSet<QString>{QStringLiteral("甲=乙"), QStringLiteral("丙=丁")}));
}
