// Articles carried through the run controller's article stage by the real publishing
// steps, against a loopback source of pictures, a loopback target site and a real FTP
// server.

#include "engine/enginecontext.h"
#include "engine/publish/publishsteps.h"
#include "engine/publish/translate.h"
#include "publish_forwarding.h"
#include "publish_ftpserver.h"
#include "publish_images.h"
#include "rules/codepage.h"
#include "run/fakes.h"
#include "run/runcontroller.h"
#include "storage/database.h"
#include "support/loopbackserver.h"
#include "support/peerprocesses.h"
#include "support/testdb.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QStringDecoder>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include <mutex>

using namespace mossgrove;
using namespace mossgrove::test;

namespace {
// Readable failure messages for texts.
std::string S(const QString& s)
{
    return s.toStdString();
}
} // namespace

namespace {

// Data items as the collection would leave them.
class ArticleCollection : public EmptyCollection
{
public:
    // This is the title that ResolveTitleItem and AnalyseDataItems hand back. Tests overwrite it,
    // the content and the thumbnail before each run.
    QString title = QStringLiteral("标题一");
    QString content;
    QString thumbnail;
    // Reports success without fetching any page, so the article's values come only from the fields
    // of this class.
    bool CollectArticlePages(TRDataFile&) override { return true; }
    int ResolveTitleItem(TRDataFile& f) override
    {
        f.title = title;
        return 0;
    }
    // Fills the title, content and thumbnail items by name and leaves every other item as it was.
    int AnalyseDataItems(TRDataFile& f) override
    {
        for (TRParaItem& item : f.items) {
            if (item.name == items::kTitle)
                item.value = title;
            else if (item.name == items::kContent)
                item.value = content;
            else if (item.name == items::kThumbnail)
                item.value = thumbnail;
        }
        return 0;
    }
};

// Form fields of a body as the target's script would read them (UTF-8 or GBK bytes).
QMap<QString, QString> formFields(const QByteArray& body, bool utf8)
{
    QMap<QString, QString> fields;
    for (const QByteArray& pair : body.split('&')) {
        if (pair.isEmpty())
            continue;
        const qsizetype eq = pair.indexOf('=');
        // A pair without = becomes a name with an empty value, since left(-1) returns the whole
        // pair.
        QByteArray name = pair.left(eq), value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        name.replace('+', ' ');
        value.replace('+', ' ');
        const QByteArray n = QByteArray::fromPercentEncoding(name),
                         v = QByteArray::fromPercentEncoding(value);
        fields.insert(utf8 ? QString::fromUtf8(n) : ToWide(n), utf8 ? QString::fromUtf8(v) : ToWide(v));
    }
    return fields;
}

class PublishRunTest : public ::testing::Test
{
protected:
    PublishRunTest()
    {
        // Every route runs on the server's thread and touches the recorded lists and answers under
        // lock, so the test side has to take the same lock.
        target.route("/chk", [this](const HttpRequest&) {
            std::lock_guard g(lock);
            return HttpResponse{200, checkAnswer, "text/html", {}};
        });
        target.route("/post", [this](const HttpRequest& r) {
            std::lock_guard g(lock);
            posts << r.body;
            return HttpResponse{200, postAnswer, "text/html", {}};
        });
        target.route("/reply", [this](const HttpRequest& r) {
            std::lock_guard g(lock);
            replies << r.body;
            return HttpResponse{200, "[ok]", "text/html", {}};
        });
        target.route("/form", [this](const HttpRequest& r) {
            std::lock_guard g(lock);
            posts << r.body;
            // Only a request whose Cookie header contains sid=42 gets the success text; any other
            // request gets the login prompt page.
            const bool loggedIn = r.header("Cookie").contains("sid=42");
            return HttpResponse{200,
                                loggedIn ? QByteArray("<p>发表成功</p>") : QByteArray("<p>请先登录</p>"),
                                "text/html; charset=utf-8",
                                {}};
        });
        source.fixture("/img/a.bmp", MakeBmp(60, 40, Rgb8{255, 255, 255}), "image/bmp");
        // This picture's URL begins with the first one's, so the content's links test that the
        // longer URL is replaced before the shorter one.
        source.fixture("/img/a.bmp/b.bmp", MakeBmp(80, 50, Rgb8{0, 0, 255}), "image/bmp");

        // Collection rule with downloading on, bmp and jpg accepted, and files found through src
        // attributes.
        cj = folder.insert(
            QStringLiteral("rule_c"),
            {{QStringLiteral("name"), QStringLiteral("cj")},
             {QStringLiteral("Urllist"), QStringLiteral("http://127.0.0.1:9/list")},
             {QStringLiteral("RLlisttitle"), QStringLiteral("<%fileid%>")},
             {QStringLiteral("pagesname"), QStringLiteral("p1")},
             {QStringLiteral("pagesitem"), QStringLiteral("<@p1@>正文<@/p1@>")},
             {QStringLiteral("userparaflag"), QStringLiteral("<@正文@>0,1,0,,0,,0,0,0,0,0<@/正文@>")},
             {QStringLiteral("down"), 1},
             {QStringLiteral("filetype"), QStringLiteral("bmp\r\njpg")},
             {QStringLiteral("filedownsign"), QStringLiteral("src")}});
        key = folder.insert(QStringLiteral("rule_key"), {{QStringLiteral("name"), QStringLiteral("k")}});
        // Publishing rule where the check URL carries the title and the post and reply URLs point
        // at the loopback target. Uploaded files are addressed under the image URL in dated
        // folders, and code page 1 is used.
        post = folder.insert(
            QStringLiteral("rule_post"),
            {{QStringLiteral("name"), QStringLiteral("w")},
             {QStringLiteral("URLchk"), QString::fromLatin1(target.url("/chk?title=<%title%>&c=1"))},
             {QStringLiteral("URLpost"), QString::fromLatin1(target.url("/post"))},
             {QStringLiteral("URLreply"), QString::fromLatin1(target.url("/reply"))},
             {QStringLiteral("ptitle"), QStringLiteral("title")},
             {QStringLiteral("pcontent"), QStringLiteral("content")},
             {QStringLiteral("pfiles"), QStringLiteral("files")},
             {QStringLiteral("URLfile"), QStringLiteral("http://img.target/up")},
             {QStringLiteral("ymupdir"), 1},
             {QStringLiteral("codepage"), 1}});
        // trymax 0 and readtimeout 10 are written to the stored base row before LoadBaseSettings
        // reads it into settings.
        folder.exec(QStringLiteral("UPDATE base SET trymax=0, readtimeout=10"));
        LoadBaseSettings(folder.db(), settings);
        settings.iniPath = QDir(folder.path()).filePath(QStringLiteral("Mossgrove.ini"));
        // The steps see the run flags the controller owns; the controller needs the steps
        // first, so it gets a forwarding object.
        controller = std::make_unique<RunController>(folder.db(), settings, state, view, view, clock,
                                                     collection, forward);
        // The context is built from controller->state(), so the steps see the flags and current
        // plan the controller holds during a run.
        context = std::make_unique<EngineContext>(
            EngineContext{folder.db(), settings, controller->state(), clock, folder.path()});
        steps = std::make_unique<EnginePublishingSteps>(*context);
        // Until this line the forwarder's target is null, so the controller must not call its
        // publishing steps before here.
        forward.target = steps.get();
    }

    QString addPlan(const QVariantMap& extra = {})
    {
        // Each plan gets a fresh name, the three rules above, a download folder inside the test
        // folder with dated subfolders, and file-name prefix p. Values in extra replace these.
        QVariantMap row{{QStringLiteral("name"), QStringLiteral("plan%1").arg(++plans)},
                        {QStringLiteral("rulecj"), cj},
                        {QStringLiteral("rulemg"), key},
                        {QStringLiteral("rulepost"), post},
                        {QStringLiteral("filepath"), QDir(folder.path()).filePath(QStringLiteral("dl"))},
                        {QStringLiteral("ymdir"), 1},
                        {QStringLiteral("prename"), QStringLiteral("p")}};
        row.insert(extra);
        const QString id = QString::number(folder.insert(QStringLiteral("plan"), row));
        view.plans << id;
        view.checked[id] = true;
        return id;
    }

    struct Outcome
    {
        bool ok;
        int errflag;
        bool actionflag, postflag;
        QString posttime;
    };

    Outcome runArticle(const QString& planId)
    {
        // The stored posttime fixes the digits in each downloaded file's name and its dated
        // folder, whatever the fake clock says.
        const int id = folder.insert(QStringLiteral("list"),
                                     {{QStringLiteral("planid"), planId.toInt()},
                                      {QStringLiteral("title"), QStringLiteral("t")},
                                      {QStringLiteral("link"), QStringLiteral("http://s/a")},
                                      {QStringLiteral("posttime"), QStringLiteral("2026-12-05 08:07:06")}});
        lastArticle = id;
        controller->state().currentPlanId = planId;
        // ProcessArticle takes only the article id; the plan comes from currentPlanId, set just
        // before.
        const bool ok = controller->ProcessArticle(QString::number(id));
        QSqlQuery q(folder.db());
        q.exec(
            QStringLiteral("SELECT errflag, actionflag, postflag, posttime FROM list WHERE id=%1").arg(id));
        q.next();
        // The flags are read back from the stored row, so the outcome shows what the stage wrote,
        // not just its return value.
        return {ok, q.value(0).toInt(), ReadBool(q.value(1)), ReadBool(q.value(2)), q.value(3).toString()};
    }

    QMap<QString, QString> lastPost(bool utf8 = true)
    {
        std::lock_guard g(lock);
        // Only the last posted body is decoded; an empty map means nothing was posted.
        return posts.isEmpty() ? QMap<QString, QString>() : formFields(posts.last(), utf8);
    }

    LoopbackServer target;
    LoopbackServer source;
    std::mutex lock;
    QByteArray checkAnswer = "0";
    QByteArray postAnswer = "[ok]";
    QList<QByteArray> posts, replies;

    TestFolder folder;
    ProgramSettings settings;
    RecordingView view;
    FakeClock clock;
    RecordingLog log;
    ArticleCollection collection;
    ForwardingPublishing forward;
    std::unique_ptr<EngineContext> context;
    std::unique_ptr<EnginePublishingSteps> steps;
    RunState state;
    std::unique_ptr<RunController> controller;
    // cj, key and post hold the row ids of the three rules, and lastArticle holds the id
    // runArticle used last, which the expected file names include.
    int cj = 0, key = 0, post = 0, plans = 0, lastArticle = 0;
};

} // namespace

TEST_F(PublishRunTest, PublishesWithPicturesRewritten)
{
    const QByteArray pic = source.url("/img/a.bmp");
    // Three links share one picture in three quoting styles, and one link points below it; each of
    // them has to be rewritten.
    collection.content = QStringLiteral("<p>正文<img src=\"%1\"> <img src='%1/b.bmp'> again <img src=%1></p>")
                             .arg(QString::fromLatin1(pic));
    const Outcome o = runArticle(addPlan());
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(o.errflag, 0);
    EXPECT_TRUE(o.actionflag);
    EXPECT_TRUE(o.postflag);
    // After publishing, posttime holds the fake clock's time instead of the stored value.
    EXPECT_EQ(o.posttime, FormatDateTime(clock.time));

    // Two files (each URL once, the longer URL replaced first), named from the article's
    // id and stored time, in the dated folder, and pointed at by their target URLs.
    const QString stem = u'p' + QString::number(lastArticle) + QStringLiteral("050807061");
    const QString stem2 = u'p' + QString::number(lastArticle) + QStringLiteral("050807062");
    const QMap<QString, QString> fields = lastPost();
    EXPECT_EQ(S(fields.value(QStringLiteral("title"))), S(QStringLiteral("标题一")));
    EXPECT_EQ(S(fields.value(QStringLiteral("content"))),
              S(QStringLiteral("<p>正文<img src=\"http://img.target/up/202612/%1.bmp\"> <img "
                               "src='http://img.target/up/202612/%2.bmp'> again <img "
                               "src=http://img.target/up/202612/%1.bmp></p>")
                    .arg(stem, stem2)));
    EXPECT_EQ(S(fields.value(QStringLiteral("files"))),
              S(QStringLiteral("http://img.target/up/202612/%1.bmp,http://img.target/up/202612/%2.bmp")
                    .arg(stem, stem2)));
    // Two requests for four links show each distinct URL is fetched once.
    EXPECT_EQ(source.requestCount(), 2);
    EXPECT_TRUE(QFile::exists(
        QDir(folder.path()).filePath(QStringLiteral("dl/202612/") + stem + QStringLiteral(".bmp"))));
}

TEST_F(PublishRunTest, ResultCodesOfEachFailure)
{
    struct Case
    {
        const char* what;
        QByteArray check, answer;
        QVariantMap plan;
        bool pictureMissing;
        int errflag;
        bool postflag, ok;
    };
    // The table expects these errflag codes: 1 for a duplicate, 4 for an invalid or missing check
    // answer, 9 for a rejection by the target and 7 for a failed picture. A duplicate leaves
    // postflag set though the article is not ok. forcepost publishes despite the picture with code
    // 0.
    const Case cases[] = {
        {"duplicate", "1", "[ok]", {}, false, 1, true, false},
        {"duplicate after question marks", "??1", "[ok]", {}, false, 1, true, false},
        {"invalid check answer", "2", "[ok]", {}, false, 4, false, false},
        {"no check answer", "", "[ok]", {}, false, 4, false, false},
        {"rejected", "0", "error", {}, false, 9, false, false},
        {"picture missing", "0", "[ok]", {}, true, 7, false, false},
        {"picture missing, forced", "0", "[ok]", {{QStringLiteral("forcepost"), 1}}, true, 0, true, true},
    };
    for (const Case& c : cases) {
        checkAnswer = c.check;
        postAnswer = c.answer;
        collection.content =
            QStringLiteral("x<img src=\"%1\">y")
                .arg(QString::fromLatin1(source.url(c.pictureMissing ? "/img/none.bmp" : "/img/a.bmp")));
        // Each case gets a new plan and a new article row, so its outcome is read from its own
        // row.
        const Outcome o = runArticle(addPlan(c.plan));
        EXPECT_EQ(o.ok, c.ok) << c.what;
        EXPECT_EQ(o.errflag, c.errflag) << c.what;
        EXPECT_TRUE(o.actionflag) << c.what;
        EXPECT_EQ(o.postflag, c.postflag) << c.what;
    }
    EXPECT_TRUE(log.contains(QStringLiteral("状态：目标网站已有该文章"), LogColour::Red));
    EXPECT_TRUE(log.contains(QStringLiteral("状态：访问检查网址返回值无效"), LogColour::Red));
    EXPECT_TRUE(log.contains(QStringLiteral("错误：未返回标准成功代码，发布失败"), LogColour::Red));
    EXPECT_TRUE(log.contains(QStringLiteral("提示：已启用强制发布，继续处理本文"), LogColour::Green));
}

TEST_F(PublishRunTest, ForcedWithDeletionRemovesTheFailedPicture)
{
    collection.content = QStringLiteral("a<img alt=x src=\"%1\" />b<img src=\"%2\">c")
                             .arg(QString::fromLatin1(source.url("/img/none.bmp")),
                                  QString::fromLatin1(source.url("/img/a.bmp")));
    // With forcepost and delerrfile, the failed picture's whole img tag, attributes included, is
    // dropped from the content, and the good picture is numbered 1.
    const Outcome o =
        runArticle(addPlan({{QStringLiteral("forcepost"), 1}, {QStringLiteral("delerrfile"), 1}}));
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(o.errflag, 0);
    EXPECT_EQ(S(lastPost().value(QStringLiteral("content"))),
              S(QStringLiteral("ab<img src=\"http://img.target/up/202612/p") + QString::number(lastArticle) +
                QStringLiteral("050807061.bmp\">c")));
}

TEST_F(PublishRunTest, SimulatedWebFormNeedsTheCookie)
{
    // The rule posts to the form route as a login post and counts success only when the answer
    // holds postokcode; URLchk is emptied.
    folder.exec(
        QStringLiteral("UPDATE rule_post SET isloginpost=1, postokcode='发表成功', URLchk='', URLpost='%1'")
            .arg(QString::fromLatin1(target.url("/form"))));
    collection.content = QStringLiteral("text");
    Outcome o = runArticle(addPlan());
    // Without cookies the form answers with the login prompt, which lacks the marker, so the code
    // is 9.
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.errflag, 9);
    EXPECT_TRUE(log.contains(QStringLiteral("错误：返回代码未包含成功特征码，发布失败"), LogColour::Red));

    // Without cookies there is no login to have expired.
    const QString hint = QStringLiteral("提示：发布规则使用了登录Cookies，登录可能已过期，"
                                        "请在 发布配置 → 模拟Web发布 → 获取登录Cookies 中重新获取");
    EXPECT_FALSE(log.contains(hint, LogColour::Green));

    // sid=41 is sent but refused, so the expired-login hint appears; sid=42 then succeeds.
    folder.exec(QStringLiteral("UPDATE rule_post SET postcookies='sid=41'"));
    o = runArticle(addPlan());
    EXPECT_FALSE(o.ok);
    EXPECT_TRUE(log.contains(hint, LogColour::Green));

    folder.exec(QStringLiteral("UPDATE rule_post SET postcookies='sid=42'"));
    o = runArticle(addPlan());
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.errflag, 0);
}

// However low the minimums, a blank title or body is never sent; a rule may take a blank
// body on purpose.
TEST_F(PublishRunTest, BlankTitleOrBodyIsNeverPublished)
{
    struct Case
    {
        const char* what;
        QString title, content;
        bool emptyBodyAllowed;
        bool ok;
        int errflag;
        const char* says;
    };
    // An ideographic space counts as blank in a title, and spaces around a line break count as
    // blank in a body. A blank title fails with 3 even when blank bodies are allowed.
    const Case cases[] = {
        {"blank title", QStringLiteral(" \u3000"), QStringLiteral("text"), false, false, 3,
         "状态：标题无内容"},
        {"blank body", QStringLiteral("标题"), QStringLiteral(" \r\n "), false, false, 9,
         "状态：content无内容"},
        {"blank body allowed", QStringLiteral("标题"), QString(), true, true, 0, nullptr},
        {"blank title, blank body allowed", QString(), QString(), true, false, 3, "状态：标题无内容"},
    };
    for (const Case& c : cases) {
        folder.exec(QStringLiteral("UPDATE rule_post SET Len_t_s=0, Len_t_l=200, Len_c_s=0, len_c_l=5000, "
                                   "emptybody=%1")
                        .arg(int(c.emptyBodyAllowed)));
        collection.title = c.title;
        collection.content = c.content;
        // posts is shared with the server thread, so it is cleared under the lock, and the lock is
        // released before the run because the route handler takes it too.
        std::unique_lock g(lock);
        posts.clear();
        g.unlock();
        log.lines.clear();
        const Outcome o = runArticle(addPlan());
        EXPECT_EQ(o.ok, c.ok) << c.what;
        EXPECT_EQ(o.errflag, c.errflag) << c.what;
        EXPECT_EQ(o.postflag, c.ok) << c.what;
        g.lock();
        EXPECT_EQ(posts.size(), c.ok ? 1 : 0) << c.what;
        g.unlock();
        if (c.says) {
            EXPECT_TRUE(log.contains(QString::fromUtf8(c.says), LogColour::Red)) << c.what;
        }
    }
}

TEST_F(PublishRunTest, RepliesFollowTheFirstPage)
{
    // The first account in userlist fills the parameter named by puser.
    folder.exec(QStringLiteral("UPDATE rule_post SET isreply=1, userlist='u1=p1', puser='user', ppsw='pw'"));
    postAnswer = "[reply]tid=7;fid=2[/reply]";
    // Pages are split at #-0-#. The first page is the post and the blank third page is skipped, so
    // two replies follow.
    collection.content = QStringLiteral("first#-0-#second#-0-# #-0-#third");
    const Outcome o = runArticle(addPlan());
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(o.errflag, 0);
    EXPECT_EQ(S(lastPost().value(QStringLiteral("content"))), S(QStringLiteral("first")));
    EXPECT_EQ(S(lastPost().value(QStringLiteral("user"))), S(QStringLiteral("u1")));
    std::lock_guard g(lock);
    ASSERT_EQ(replies.size(), 2);
    const QMap<QString, QString> second = formFields(replies.at(1), true);
    EXPECT_EQ(S(second.value(QStringLiteral("content"))), S(QStringLiteral("third")));
    // The last page goes out as reply number 2, with tid and fid taken from the post answer's
    // reply block.
    EXPECT_EQ(S(second.value(QStringLiteral("replyno"))), S(QStringLiteral("2")));
    EXPECT_EQ(S(second.value(QStringLiteral("tid"))), S(QStringLiteral("7")));
    EXPECT_EQ(S(second.value(QStringLiteral("fid"))), S(QStringLiteral("2")));
}

TEST_F(PublishRunTest, ReplyRuleWithoutReplyCodeFails)
{
    folder.exec(QStringLiteral("UPDATE rule_post SET isreply=1"));
    // An answer of 1 passes as a publish success but carries no reply block, so no reply can
    // follow and the code is 10.
    postAnswer = "1";
    collection.content = QStringLiteral("first#-0-#second");
    const Outcome o = runArticle(addPlan());
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.errflag, 10);
    EXPECT_TRUE(log.contains(QStringLiteral("错误：未返回标准回复代码，不能回复"), LogColour::Red));
}

TEST_F(PublishRunTest, LengthRulesWithAndWithoutCutting)
{
    struct Case
    {
        const char* what;
        int low, high;
        bool cut;
        QString content;
        bool ok;
        QString sent;
    };
    const QString hundred = QString(100, QChar(u'中'));
    // The rule uses code page 1, yet 100 wide characters meet a lower bound of 150 and fail one of
    // 201. Cutting keeps the first 50 characters, and a cut body below the minimum still fails
    // with 9.
    const Case cases[] = {
        {"bytes reach the lower bound", 150, 5000, false, hundred, true, hundred},
        {"too short", 201, 5000, false, hundred, false, {}},
        {"too long", 0, 50, false, hundred, false, {}},
        {"cut", 0, 50, true, hundred, true, QString(50, QChar(u'中'))},
        {"cut but too short", 300, 50, true, hundred, false, {}},
    };
    for (const Case& c : cases) {
        folder.exec(
            QStringLiteral("UPDATE rule_post SET Len_t_s=0, Len_t_l=200, Len_c_s=%1, len_c_l=%2, iscut=%3")
                .arg(c.low)
                .arg(c.high)
                .arg(int(c.cut)));
        collection.content = c.content;
        std::unique_lock g(lock);
        posts.clear();
        g.unlock();
        const Outcome o = runArticle(addPlan());
        EXPECT_EQ(o.ok, c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(S(lastPost().value(QStringLiteral("content"))), S(c.sent)) << c.what;
        } else {
            EXPECT_EQ(o.errflag, 9) << c.what;
        }
    }
}

TEST_F(PublishRunTest, TranslationThroughALoopbackService)
{
    LoopbackServer service;
    // The loopback service uppercases q and returns it as the second quoted segment after EN:, so
    // the content reads EN:WORLD.
    service.route("/translate_a/t", [](const HttpRequest& r) {
        const QByteArray q = QUrlQuery(QString::fromLatin1(r.body))
                                 .queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded)
                                 .toUtf8();
        // The answer holds the translation in two quoted segments.
        return HttpResponse{200,
                            "[[[\"EN:\",\"x\",\"\"],[\"" + q.toUpper().replace("%E4", "") + "\",\"y\"]]]",
                            "text/plain",
                            {}};
    });
    // Pointing the translation host at the loopback server holds for every later test in the
    // process until it is cleared at the end.
    TranslationServiceHosts().google = service.url("");
    folder.exec(
        QStringLiteral("UPDATE rule_post SET TransLang=1, transmod=0, TransParas='title\r\ncontent'"));
    collection.title = QStringLiteral("hello");
    collection.content = QStringLiteral("world#-0-#");
    const Outcome o = runArticle(addPlan());
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(S(lastPost().value(QStringLiteral("content"))), S(QStringLiteral("EN:WORLD")));
    // The check URL carries the translated title; the title parameter keeps the item's value.
    EXPECT_EQ(S(lastPost().value(QStringLiteral("title"))), S(QStringLiteral("hello")));

    // A service that answers nothing fails the article instead of sending empty values.
    service.route("/translate_a/t", [](const HttpRequest&) {
        return HttpResponse{500, "", "text/plain", {}};
    });
    const Outcome failed = runArticle(addPlan());
    EXPECT_FALSE(failed.ok);
    // A 500 answer with no text fails the article with code 3.
    EXPECT_EQ(failed.errflag, 3);
    TranslationServiceHosts().google.clear();
}

TEST_F(PublishRunTest, PicturesReachTheFtpServerInEachMode)
{
    QTemporaryDir root;
    WritableFtpServer ftp(root.path(), "up", "secret");
    // When the server does not come up, the test is skipped with the reason PeerProcess gives.
    if (!ftp.ready())
        GTEST_SKIP() << ftp.problem().toStdString();
    SocksProxy socks("sockuser", "sockpw");
    HttpProxy http("", "");
    folder.exec(QStringLiteral("UPDATE rule_post SET FTP=1, FTPserver='127.0.0.1', FTPport=%1, FTPuser='up', "
                               "FTPpsw='secret', pathfile='site\\files', ymupdir=1")
                    .arg(ftp.port()));
    struct Case
    {
        const char* what;
        int pasv;
        int proxy;
    };
    const Case cases[] = {{"PASV", 1, 0}, {"PORT", 0, 0}, {"SOCKS5", 1, 2}, {"HTTP proxy", 1, 1}};
    for (const Case& c : cases) {
        // A proxy case is skipped when its proxy process did not start, so the loop may cover
        // fewer than four modes.
        const PeerProcess& proxy = c.proxy == 2 ? static_cast<const PeerProcess&>(socks) : http;
        if (c.proxy != 0 && !proxy.ready())
            continue;
        folder.exec(QStringLiteral("UPDATE rule_post SET FTPpasv=%1, ftpisproxy=%2, ftpproxyurl='127.0.0.1', "
                                   "ftpproxyport=%3, ftpproxyuser='%4', ftpproxypwd='%5'")
                        .arg(c.pasv)
                        .arg(c.proxy)
                        .arg(proxy.port())
                        .arg(c.proxy == 2 ? QStringLiteral("sockuser") : QString())
                        .arg(c.proxy == 2 ? QStringLiteral("sockpw") : QString()));
        collection.content =
            QStringLiteral("<img src=\"%1\">").arg(QString::fromLatin1(source.url("/img/a.bmp")));
        // deldownfile makes the run remove the local copy after the upload, which the check after
        // the byte comparison confirms.
        const Outcome o = runArticle(addPlan({{QStringLiteral("deldownfile"), 1}}));
        ASSERT_TRUE(o.ok) << c.what;
        const QString uploaded =
            QDir(root.path())
                .filePath(QStringLiteral("site/files/202612/p") + QString::number(lastArticle) +
                          QStringLiteral("050807061.bmp"));
        QFile f(uploaded);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << c.what;
        EXPECT_EQ(f.readAll(), MakeBmp(60, 40, Rgb8{255, 255, 255})) << c.what;
        EXPECT_FALSE(
            QFile::exists(QDir(folder.path())
                              .filePath(QStringLiteral("dl/202612/p") + QString::number(lastArticle) +
                                        QStringLiteral("050807061.bmp"))))
            << c.what;
    }
    EXPECT_TRUE(log.containsEnding(QStringLiteral(" 字节)")));

    // An unreachable server fails the article with code 8 once its attempts are used.
    folder.exec(QStringLiteral("UPDATE rule_post SET FTPport=%1, ftpisproxy=0").arg(FreeLoopbackPort()));
    collection.content =
        QStringLiteral("<img src=\"%1\">").arg(QString::fromLatin1(source.url("/img/a.bmp")));
    const Outcome o = runArticle(addPlan());
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.errflag, 8);
    EXPECT_TRUE(log.contains(QStringLiteral("错误：FTP连接失败"), LogColour::Red));
}

TEST_F(PublishRunTest, FileUrlItemsAndDownloadPatterns)
{
    source.fixture("/down.asp", MakeBmp(8, 8, Rgb8{0, 255, 0}), "application/octet-stream");
    // Links matching down.asp?id= in href attributes are downloaded, and the thumbnail item is
    // declared with the jpg extension.
    folder.exec(
        QStringLiteral("UPDATE rule_c SET filedownurl='down.asp?id=', filedownsign='href', userparaflag='%1'")
            .arg(QStringLiteral("<@正文@>0,1,0,,0,,0,0,0,0,0<@/正文@>\r\n"
                                "<@缩略图@>0,0,1,,0,jpg,0,0,0,0,0<@/缩略图@>")));
    // The thumb parameter is filled from the thumbnail item.
    folder.exec(QStringLiteral("UPDATE rule_post SET paralistvalue='<@thumb@><[缩略图]><@/thumb@>'"));
    collection.content =
        QStringLiteral("get <a href=\"%1\">it</a>").arg(QString::fromLatin1(source.url("/down.asp?id=5")));
    // The item holds two entries joined by #-0-#, and the second is a relative path, not a URL.
    collection.thumbnail = QString::fromLatin1(source.url("/img/a.bmp")) + QStringLiteral("#-0-#pics/b.bmp");
    const Outcome o = runArticle(addPlan());
    ASSERT_TRUE(o.ok);
    const QString prefix = QStringLiteral("http://img.target/up/202612/p") + QString::number(lastArticle);
    // The pattern's file gets the extension its bytes show; the URL item's file the
    // item's own extension; an entry that is no URL is left alone.
    EXPECT_EQ(S(lastPost().value(QStringLiteral("content"))),
              S(QStringLiteral("get <a href=\"") + prefix + QStringLiteral("050807061.bmp\">it</a>")));
    EXPECT_EQ(S(lastPost().value(QStringLiteral("thumb"))),
              S(prefix + QStringLiteral("050807062.jpg#-0-#pics/b.bmp")
                             .replace(QStringLiteral("#-0-#"), QStringLiteral("\r\n"))));
    EXPECT_TRUE(log.contains(QStringLiteral("状态：不支持下载pics/b.bmp"), LogColour::Grey));
}

TEST_F(PublishRunTest, AGbkTargetReceivesStrictGbkWithReferences)
{
    // Characters GBK lacks (Korean, ©, an em space, one outside the BMP) beside ones it has.
    collection.title = QStringLiteral("标题 한국 ©");
    collection.content = QStringLiteral("<p>正文\u2003한국어 © 2026 \U0001F600 €—中文</p>");
    const QString planId = addPlan();
    // The first run at code page 1 gives the UTF-8 reading that every GBK field is compared with.
    ASSERT_TRUE(runArticle(planId).ok);
    const QMap<QString, QString> utf8 = lastPost(true);

    folder.exec(QStringLiteral("UPDATE rule_post SET codepage=0 WHERE id=%1").arg(post));
    ASSERT_TRUE(runArticle(planId).ok);
    QByteArray body;
    {
        std::lock_guard g(lock);
        body = posts.last();
    }
    QMap<QString, QString> gbk;
    for (const QByteArray& pair : body.split('&')) {
        if (pair.isEmpty())
            continue;
        QByteArray raw = pair;
        raw.replace('+', ' ');
        // Each pair gets its own stateless decoder, so an undecodable byte is reported for that
        // pair alone.
        QStringDecoder strict("windows-936", QStringConverter::Flag::Stateless);
        QString text = strict.decode(QByteArray::fromPercentEncoding(raw));
        ASSERT_FALSE(strict.hasError()) << pair.constData();
        // The references as the target's page shows them.
        static const QRegularExpression reference(QStringLiteral("&#(\\d+);"));
        QRegularExpressionMatch m;
        // Each pass replaces the first reference still left, and fromUcs4 turns codes beyond the
        // BMP into surrogate pairs.
        while ((m = reference.match(text)).hasMatch()) {
            const char32_t code = m.captured(1).toUInt();
            text.replace(m.capturedStart(), m.capturedLength(), QString::fromUcs4(&code, 1));
        }
        const qsizetype eq = text.indexOf(u'=');
        gbk.insert(text.left(eq), text.mid(eq + 1));
    }
    // This is the reference for © percent-encoded: the ampersand, # and ; are escaped, with
    // lower-case hex.
    EXPECT_TRUE(body.contains("%26%23169%3b")) << "© is sent as a reference";
    EXPECT_EQ(gbk, utf8);
    // After the references are read back, the content matches what the collection produced, so
    // nothing GBK lacks is lost.
    EXPECT_EQ(S(gbk.value(QStringLiteral("content"))), S(collection.content));
}
