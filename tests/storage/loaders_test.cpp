/*
 * Tests the four single-row loaders on a scratch TestFolder: LoadPlan, LoadCollectionRule,
 * LoadIntermediateRule and LoadPublishingRule. Each test inserts a row, loads it by id text, and
 * checks the loaded flag, the error message, and how columns are trimmed, emptied, clamped or
 * defaulted on their way into the TR structs.
 */
#include "storage/loaders.h"
#include "support/testdb.h"

#include <gtest/gtest.h>

using namespace mossgrove;
using mossgrove::test::TestFolder;

// Every loader gets the same id text. Blank ids give each loader's invalid-id message, and ids
// that match no row give its not-found message.
TEST(Loaders, EmptyIdAndMissingRowMessages)
{
    TestFolder f;
    const QSqlDatabase db = f.db();
    struct Case
    {
        const char* id;
        const char* plan;
        const char* cj;
        const char* key;
        const char* post;
    };
    const Case cases[] = {
        {"", "方案编号无效", "采集规则编号无效", "中间规则编号无效", "发布规则编号无效"},
        {"  ", "方案编号无效", "采集规则编号无效", "中间规则编号无效", "发布规则编号无效"},
        {"42", "未找到该方案", "未找到该采集规则", "未找到该中间规则", "未找到该发布规则"},
        // Text that is not an id finds nothing, and is never spliced into the statement.
        {"1 or 1=1", "未找到该方案", "未找到该采集规则", "未找到该中间规则", "未找到该发布规则"},
    };
    // One plan row exists, so the table is not empty; 42 and the text with an OR clause must still
    // find nothing in it.
    f.insert(QStringLiteral("plan"), {{QStringLiteral("name"), QStringLiteral("p")}});
    for (const Case& c : cases) {
        const QString id = QString::fromUtf8(c.id);
        TRDataPlan plan;
        TRDataCj cj;
        TRDataKey key;
        TRDataPost post;
        LoadPlan(db, plan, id);
        LoadCollectionRule(db, cj, id, true);
        LoadIntermediateRule(db, key, id);
        LoadPublishingRule(db, post, id);
        EXPECT_FALSE(plan.loaded || cj.loaded || key.loaded || post.loaded) << c.id;
        EXPECT_EQ(plan.error, QString::fromUtf8(c.plan)) << c.id;
        EXPECT_EQ(cj.error, QString::fromUtf8(c.cj)) << c.id;
        EXPECT_EQ(key.error, QString::fromUtf8(c.key)) << c.id;
        EXPECT_EQ(post.error, QString::fromUtf8(c.post)) << c.id;
    }
}

// A query that fails is the database's error, never a plan that does not exist.
TEST(Loaders, DatabaseErrorsAreReportedAsSuch)
{
    TestFolder f;
    // Dropping the table makes the query itself fail, so the error must carry the driver's text
    // rather than 未找到该方案.
    f.exec(QStringLiteral("DROP TABLE plan"));
    TRDataPlan plan;
    LoadPlan(f.db(), plan, QStringLiteral("1"));
    EXPECT_FALSE(plan.loaded);
    // SQLite's words, or the server's.
    EXPECT_TRUE(plan.error.contains(QStringLiteral("no such table")) ||
                plan.error.contains(QStringLiteral("does not exist")))
        << plan.error.toStdString();
}

TEST(Loaders, PlanDefaultsAndTimeWindow)
{
    TestFolder f;
    // name has spaces around it, and autotime wraps its value in tags with spaces inside. rulemg,
    // plandelay, chkmode and delerrfile are left unwritten to expose their defaults.
    const int id = f.insert(
        QStringLiteral("plan"),
        {{QStringLiteral("name"), QStringLiteral("  夜间  ")},
         {QStringLiteral("rulecj"), 3},
         {QStringLiteral("istime"), 1},
         {QStringLiteral("autotime"), QStringLiteral("<@autotime@> 08:00;18:00;,2, <@/autotime@>")}});
    TRDataPlan plan;
    LoadPlan(f.db(), plan, QString::number(id));
    ASSERT_TRUE(plan.loaded) << plan.error.toStdString();
    EXPECT_TRUE(plan.error.isEmpty());
    EXPECT_EQ(plan.name, QStringLiteral("夜间"));
    EXPECT_EQ(plan.rulecj, 3);
    EXPECT_FALSE(plan.rulemg.has_value());
    // Unwritten plandelay loads as 30, chkmode as 0 and delerrfile as true.
    EXPECT_EQ(plan.plandelay, 30);
    EXPECT_EQ(plan.chkmode, 0);
    EXPECT_TRUE(plan.delerrfile);
    EXPECT_TRUE(plan.istime);
    // The tag pair and the outer spaces go, and the inner text stays as written.
    EXPECT_EQ(plan.autotime, QStringLiteral("08:00;18:00;,2,"));
}

TEST(Loaders, CollectionRuleColumnTreatment)
{
    TestFolder f;
    const auto load = [&f](const QVariantMap& row, bool trim) {
        TRDataCj cj;
        LoadCollectionRule(f.db(), cj, QString::number(f.insert(QStringLiteral("rule_c"), row)), trim);
        EXPECT_TRUE(cj.loaded) << cj.error.toStdString();
        return cj;
    };
    // Urllist and URLlogin hold only a scheme, in any case and with spaces, so they load empty
    // while a real Urlfile stays. RLlist loses its CRLFs and spaces because trim is true. urlattr
    // and filedownsign lines are joined with a bar, and the dot in file.url gets a backslash.
    // getnum -5 clamps to 0, and the unwritten ljxzlw gets mailto: and javascript: lines.
    const TRDataCj a = load({{QStringLiteral("name"), QStringLiteral(" r ")},
                             {QStringLiteral("Urllist"), QStringLiteral("  HTTP://  ")},
                             {QStringLiteral("Urlfile"), QStringLiteral("http://x/<%fileid%>")},
                             {QStringLiteral("URLlogin"), QStringLiteral("Http://")},
                             {QStringLiteral("RLlist"), QStringLiteral("\r\n <div><%content%></div> \r\n")},
                             {QStringLiteral("urlattr"), QStringLiteral(" src\r\nhref ")},
                             {QStringLiteral("filedownsign"), QStringLiteral("data-src\r\nfile.url")},
                             {QStringLiteral("getnum"), -5},
                             {QStringLiteral("reuseconn"), 1}},
                            true);
    EXPECT_EQ(a.name, QStringLiteral("r"));
    EXPECT_TRUE(a.Urllist.isEmpty());
    EXPECT_EQ(a.Urlfile, QStringLiteral("http://x/<%fileid%>"));
    EXPECT_TRUE(a.URLlogin.isEmpty());
    EXPECT_EQ(a.RLlist, QStringLiteral("<div><%content%></div>"));
    EXPECT_EQ(a.urlattr, QStringLiteral("src|href"));
    EXPECT_EQ(a.filedownsign, QStringLiteral("data-src|file\\.url"));
    EXPECT_EQ(a.getnum, 0);
    EXPECT_EQ(a.ljxzlw, QStringLiteral("mailto:\r\njavascript:"));
    EXPECT_TRUE(a.reuseconn);

    const TRDataCj b = load({{QStringLiteral("RLlist"), QStringLiteral(" <b> ")}}, false);
    // With trim false the spaces stay, an unwritten getnum loads as 0, and an unwritten reuseconn
    // as false.
    EXPECT_EQ(b.RLlist, QStringLiteral(" <b> ")); // trimmed only when the setting asks for it
    EXPECT_EQ(b.getnum, 0);                       // NULL
    EXPECT_FALSE(b.reuseconn);
}

TEST(Loaders, SynonymListDrawsUsenumLines)
{
    TestFolder f;
    // Four real lines, the last with a trailing space, followed by an empty line.
    const QString words = QStringLiteral("a=1\r\nb=2\r\nc=3\r\nd=4 \r\n\r\n");
    const auto load = [&](int usenum) {
        TRDataKey k;
        LoadIntermediateRule(
            f.db(), k,
            QString::number(
                f.insert(QStringLiteral("rule_key"), {{QStringLiteral("synword"), words},
                                                      {QStringLiteral("usenum"), usenum},
                                                      {QStringLiteral("wordsplit"), QStringLiteral("  ")}})));
        EXPECT_TRUE(k.loaded);
        // A wordsplit of only spaces loads as =.
        EXPECT_EQ(k.wordsplit, QStringLiteral("="));
        return k.synword;
    };
    const QString whole = QStringLiteral("a=1\r\nb=2\r\nc=3\r\nd=4");
    // usenum 0, or any count at least the four real lines, gives the whole list with the trailing
    // space and empty line removed.
    EXPECT_EQ(load(0), whole);
    EXPECT_EQ(load(4), whole);
    EXPECT_EQ(load(9), whole);
    // usenum 2 draws two distinct lines from the list, joined by CRLF.
    const QStringList drawn = load(2).split(QStringLiteral("\r\n"));
    ASSERT_EQ(drawn.size(), 2);
    EXPECT_NE(drawn[0], drawn[1]);
    for (const QString& line : drawn)
        EXPECT_TRUE(whole.split(QStringLiteral("\r\n")).contains(line)) << line.toStdString();
}

TEST(Loaders, PublishingRuleDefaults)
{
    TestFolder f;
    TRDataPost p;
    // URLpost that is only a scheme loads empty, and an unwritten replyfield takes the trimmed
    // pcontent. Negative lengths load as their magnitude, -5 to 5 and -900 to 900. TransParas
    // lines become the comma-wrapped ,标题,正文,, and the FTP ports default to 21 and 80.
    LoadPublishingRule(
        f.db(), p,
        QString::number(f.insert(QStringLiteral("rule_post"),
                                 {{QStringLiteral("URLpost"), QStringLiteral(" http:// ")},
                                  {QStringLiteral("pcontent"), QStringLiteral(" body ")},
                                  {QStringLiteral("Len_t_s"), -5},
                                  {QStringLiteral("Len_t_l"), 80},
                                  {QStringLiteral("Len_c_s"), 0},
                                  {QStringLiteral("len_c_l"), -900},
                                  {QStringLiteral("TransParas"), QStringLiteral("标题\r\n正文")},
                                  {QStringLiteral("postreferer"), QStringLiteral("http://r/")}})));
    ASSERT_TRUE(p.loaded);
    EXPECT_TRUE(p.URLpost.isEmpty());
    EXPECT_EQ(p.replyfield, QStringLiteral("body")); // replies go to the content parameter
    EXPECT_EQ(p.Len_t_s, 5);
    EXPECT_EQ(p.Len_t_l, 80);
    EXPECT_EQ(p.len_c_l, 900);
    EXPECT_EQ(p.FTPport, 21);
    EXPECT_EQ(p.ftpproxyport, 80);
    EXPECT_EQ(p.TransParas, QStringLiteral(",标题,正文,"));
    EXPECT_TRUE(p.postreferer.isEmpty()); // only kept for web-form publishing
    EXPECT_EQ(p.replyMarker, QStringLiteral("replyno"));
    EXPECT_FALSE(p.reuseconn);

    // With isloginpost set, the written replyfield is kept as is and postreferer is kept but
    // trimmed.
    TRDataPost q;
    LoadPublishingRule(
        f.db(), q,
        QString::number(f.insert(QStringLiteral("rule_post"),
                                 {{QStringLiteral("isloginpost"), 1},
                                  {QStringLiteral("replyfield"), QStringLiteral("reply")},
                                  {QStringLiteral("postreferer"), QStringLiteral(" http://r/ ")},
                                  {QStringLiteral("reuseconn"), 1}})));
    EXPECT_EQ(q.replyfield, QStringLiteral("reply"));
    EXPECT_EQ(q.postreferer, QStringLiteral("http://r/"));
    EXPECT_TRUE(q.reuseconn);
    EXPECT_EQ(q.Len_t_l, 200); // never written: the defaults apply
    EXPECT_EQ(q.len_c_l, 5000);

    // Minimums never written beside maximums the person typed: no minimum, and the
    // maximums hold.
    TRDataPost r;
    LoadPublishingRule(
        f.db(), r,
        QString::number(f.insert(QStringLiteral("rule_post"),
                                 {{QStringLiteral("Len_t_l"), 80}, {QStringLiteral("len_c_l"), 200000}})));
    // Only maximums were written: both minimums load as 0, and 200000, above the 5000 default, is
    // kept as written.
    EXPECT_EQ(r.Len_t_s, 0);
    EXPECT_EQ(r.Len_t_l, 80);
    EXPECT_EQ(r.Len_c_s, 0);
    EXPECT_EQ(r.len_c_l, 200000);
}
