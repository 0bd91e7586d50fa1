// Publishing into a real WordPress: the receiving interface answered directly, and the
// demo site harvested by mossgrove-nox with the shipped WordPress publishing rule. What
// arrived is read back through WordPress's own functions.

#include "demosite.h"
#include "engine/publish/targetcodec.h"
#include "net/urlops.h"
#include "wordpresssite.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUrl>
#include <gtest/gtest.h>
#include <httplib.h>
#include <utility>
#include <vector>

using namespace e2e;

namespace {

using Fields = std::vector<std::pair<QString, QString>>;

// Code page values handed to EncodeForTarget; 2 is used further on for Big5.
constexpr int kUtf8 = 1; // the publishing rule's code page settings
constexpr int kGbk = 0;

// All tests of the suite share one WordPressSite. It is created only when Missing() reports
// nothing; otherwise s_site stays null and SetUp skips every test before s_site is touched.
class WordPressPublishing : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (WordPressSite::Missing().isEmpty())
            s_site = new WordPressSite;
    }
    static void TearDownTestSuite()
    {
        // Also runs when the site was never created, since deleting a null pointer does nothing.
        delete s_site;
        s_site = nullptr;
    }
    void SetUp() override
    {
        // Checked again for each test so that it is skipped with the reason, rather than
        // dereferencing a null s_site.
        if (const QString missing = WordPressSite::Missing(); !missing.isEmpty())
            GTEST_SKIP() << "WordPress tests skipped: " << S(missing);
        // The site exists but did not come up; problem() tells why.
        ASSERT_TRUE(s_site->ready()) << S(s_site->problem());
    }

    // The form fields as mossgrove sends them under the code page setting; the answer.
    static QString send(const QString& action, const Fields& fields, int codePage = kUtf8)
    {
        // Each name and value is first encoded for the code page and then form-escaped, and the
        // pairs are joined as "name=value&name=value"; with kGbk the Chinese characters go out as
        // GBK bytes.
        QByteArrayList pairs;
        for (const auto& [name, value] : fields)
            pairs << mossgrove::FormEncode(mossgrove::EncodeForTarget(false, codePage, name)) + '=' +
                         mossgrove::FormEncode(mossgrove::EncodeForTarget(false, codePage, value));
        const QUrl url(s_site->url());
        // Only the port is taken from the site's address; the request always goes to the loopback
        // address.
        httplib::Client client("127.0.0.1", url.port());
        client.set_read_timeout(30);
        const QByteArray body = pairs.join('&');
        // The action travels in the query string as "do=", the fields in the form body.
        const auto res = client.Post(("/mossgrove-wp.php?do=" + action).toStdString(), body.constData(),
                                     size_t(body.size()), "application/x-www-form-urlencoded");
        // A failed or timed-out request gives "(no answer)", which matches no expected answer and
        // has no post id, so the test fails instead of crashing. The answer is trimmed so that "0"
        // and "1" compare exactly.
        return res ? QString::fromUtf8(res->body).trimmed() : QStringLiteral("(no answer)");
    }
    // Puts the key first; by default it is the site's real key, and a test passes another to be
    // refused.
    static Fields keyed(Fields fields, const QString& key = QString::fromLatin1(WordPressSite::kKey))
    {
        fields.insert(fields.begin(), {QStringLiteral("key"), key});
        return fields;
    }
    // The id in a post answer, 0 when it is no post answer.
    static int postId(const QString& answer)
    {
        // Anchored at the start only, so text after the reply, such as a warning, is allowed:
        // "[reply]postid=42[/reply]..." gives 42.
        static const QRegularExpression re(QStringLiteral("^\\[reply\\]postid=(\\d+)\\[/reply\\]"));
        const QRegularExpressionMatch m = re.match(answer);
        return m.hasMatch() ? m.captured(1).toInt() : 0;
    }
    // Searches all posts the site reports; an unknown id gives an empty object, whose fields then
    // read as empty and fail the comparisons.
    static QJsonObject postById(int id)
    {
        for (const QJsonValue& p : s_site->posts())
            if (p.toObject().value(QStringLiteral("id")).toInt() == id)
                return p.toObject();
        return {};
    }
    // The names of a term list, in a fixed order to compare with.
    static QStringList strings(const QJsonValue& array)
    {
        QStringList list;
        for (const QJsonValue& v : array.toArray())
            list << v.toString();
        // Sorted, so the comparison does not depend on the order in which WordPress lists the
        // terms.
        return sorted(list);
    }
    static QStringList sorted(QStringList list)
    {
        list.sort();
        return list;
    }

    static WordPressSite* s_site;
};

// Null until SetUpTestSuite creates the site.
WordPressSite* WordPressPublishing::s_site = nullptr;

} // namespace

// Each case names the action, the fields sent and the start of the expected refusal; a prefix
// match lets the interface add detail after it.
TEST_F(WordPressPublishing, RefusesRequestsWithoutTheRightKeyOrWithBadFields)
{
    const QString title = QStringLiteral("不该出现的文章");
    struct Case
    {
        const char* action;
        Fields fields;
        const char* answer;
    };
    const Case cases[] = {
        {"post",
         {{"key", "wrong-key-of-the-same-length"}, {"title", title}, {"content", "x"}},
         "错误：密钥不正确"},
        {"post", {{"title", title}, {"content", "x"}}, "错误：密钥不正确"},
        {"check", {{"key", "wrong"}, {"title", title}}, "错误：密钥不正确"},
        {"post", keyed({{"title", title}, {"content", "x"}, {"author", "nobody-here"}}),
         "错误：作者账号不存在"},
        {"post", keyed({{"title", title}, {"content", "x"}, {"status", "trash"}}), "错误：不支持的文章状态"},
        {"post", keyed({{"title", title}, {"charset", "koi8-r"}}), "错误：不支持的编码"},
        {"post", keyed({{"title", ""}, {"content", "x"}}), "错误：标题不能为空"},
        {"reply", keyed({{"postid", "999999"}, {"content", "x"}}), "错误：回复的文章不存在"},
        {"delete", keyed({}), "错误：未知的操作"},
    };
    for (const Case& c : cases) {
        const QString answer = send(QString::fromLatin1(c.action), c.fields);
        EXPECT_TRUE(answer.startsWith(QString::fromUtf8(c.answer))) << c.action << ": " << S(answer);
    }
    // UTF-8 that is not: GBK bytes sent without declaring them.
    EXPECT_TRUE(send(QStringLiteral("check"), keyed({{QStringLiteral("title"), title}}), kGbk)
                    .startsWith(QStringLiteral("错误：参数 title 不是有效的 UTF-8")));
    // Sent as real UTF-8, the same title passes; the check answers "0" because every post above
    // was refused.
    EXPECT_EQ(S(send(QStringLiteral("check"), keyed({{QStringLiteral("title"), title}}))), "0");
}

// One post with all optional fields, then the duplicate check, a second writer and a reply, all
// read back through the site.
TEST_F(WordPressPublishing, StoresPostsWithTheirTermsAuthorDateFieldsAndComments)
{
    // The characters that break a post when the request is handled carelessly: quotes
    // that WordPress would otherwise slash away, markup characters, four-byte UTF-8.
    const QString title = QStringLiteral("Tea's <best> & brightest 🍵 \"cup\"");
    // Categories are split at ASCII commas, tags at both the full-width and the ASCII comma with
    // spaces trimmed, which is why three tags arrive. Fields prefixed "meta_" arrive in meta
    // without the prefix.
    const int id = postId(
        send(QStringLiteral("post"),
             keyed({{QStringLiteral("title"), title},
                    {QStringLiteral("content"), QStringLiteral("<p>It's 100% <b>green</b> 🍵</p>")},
                    {QStringLiteral("category"), QStringLiteral("茶经,新闻")},
                    {QStringLiteral("tags"), QStringLiteral("绿茶，红茶, 🍵")},
                    {QStringLiteral("excerpt"), QStringLiteral("摘要 & more")},
                    {QStringLiteral("meta_source_url"), QStringLiteral("http://example.org/a?b=1&c=2")},
                    {QStringLiteral("meta_origin"), QStringLiteral("茶舍")}})));
    ASSERT_GT(id, 0);
    const QJsonObject post = postById(id);
    EXPECT_EQ(S(post[QStringLiteral("title")].toString()), S(title));
    EXPECT_EQ(S(post[QStringLiteral("content")].toString()), "<p>It's 100% <b>green</b> 🍵</p>");
    EXPECT_EQ(S(post[QStringLiteral("excerpt")].toString()), "摘要 & more");
    // With no status or author sent, the post is published under admin.
    EXPECT_EQ(S(post[QStringLiteral("status")].toString()), "publish");
    EXPECT_EQ(S(post[QStringLiteral("author")].toString()), "admin");
    EXPECT_EQ(strings(post[QStringLiteral("categories")]),
              sorted({QStringLiteral("新闻"), QStringLiteral("茶经")}));
    EXPECT_EQ(strings(post[QStringLiteral("tags")]),
              sorted({QStringLiteral("🍵"), QStringLiteral("红茶"), QStringLiteral("绿茶")}));
    const QJsonObject meta = post[QStringLiteral("meta")].toObject();
    EXPECT_EQ(S(meta[QStringLiteral("source_url")].toString()), "http://example.org/a?b=1&c=2");
    EXPECT_EQ(S(meta[QStringLiteral("origin")].toString()), "茶舍");

    // The duplicate check sees exactly that title, in the statuses asked for.
    const auto check = [](const QString& t, const QString& status = {}, const QString& author = {}) {
        Fields f = keyed({{QStringLiteral("title"), t}});
        if (!status.isEmpty())
            f.push_back({QStringLiteral("status"), status});
        if (!author.isEmpty())
            f.push_back({QStringLiteral("author"), author});
        return S(send(QStringLiteral("check"), f));
    };
    // The check is exact: a lowercase title or one extra character is a different title, and the
    // published post is not found among drafts and pending posts.
    EXPECT_EQ(check(title), "1");
    EXPECT_EQ(check(title.toLower()), "0");
    EXPECT_EQ(check(title + QStringLiteral("!")), "0");
    EXPECT_EQ(check(title, QStringLiteral("draft,pending")), "0");

    // Another writer, a status and a date of the request's choosing. This writer may not
    // post raw HTML, so WordPress filters the title; the check still recognises it.
    const QString filtered = QStringLiteral("待审 Tea & <u>milk</u>");
    const int pending = postId(send(
        QStringLiteral("post"), keyed({{QStringLiteral("title"), filtered},
                                       {QStringLiteral("content"), QStringLiteral("内容")},
                                       {QStringLiteral("author"), QStringLiteral("writer")},
                                       {QStringLiteral("status"), QStringLiteral("pending")},
                                       {QStringLiteral("date"), QStringLiteral("2026-03-04 05:06:07")}})));
    ASSERT_GT(pending, 0);
    const QJsonObject second = postById(pending);
    EXPECT_EQ(S(second[QStringLiteral("author")].toString()), "writer");
    EXPECT_EQ(S(second[QStringLiteral("status")].toString()), "pending");
    EXPECT_EQ(S(second[QStringLiteral("date")].toString()), "2026-03-04 05:06:07");
    // The stored title differs from the one sent, yet the check with the sent title finds it, only
    // in the status it was given.
    EXPECT_NE(S(second[QStringLiteral("title")].toString()), S(filtered));
    EXPECT_EQ(check(filtered, QStringLiteral("pending"), QStringLiteral("writer")), "1");
    EXPECT_EQ(check(filtered, QStringLiteral("publish"), QStringLiteral("writer")), "0");

    // Replies become comments with the name and date they were sent with.
    EXPECT_EQ(S(send(QStringLiteral("reply"),
                     keyed({{QStringLiteral("postid"), QString::number(id)},
                            {QStringLiteral("replyno"), QStringLiteral("1")},
                            {QStringLiteral("content"), QStringLiteral("说得好 'really' 🍵")},
                            {QStringLiteral("reply_author"), QStringLiteral("茶客")},
                            {QStringLiteral("reply_date"), QStringLiteral("2026-05-06 07:08:09")}}))),
              "[ok]");
    // The reply with postid of the first post must be its only comment, approved at once.
    const QJsonArray comments = postById(id)[QStringLiteral("comments")].toArray();
    ASSERT_EQ(comments.size(), 1);
    const QJsonObject comment = comments.at(0).toObject();
    EXPECT_EQ(S(comment[QStringLiteral("content")].toString()), "说得好 'really' 🍵");
    EXPECT_EQ(S(comment[QStringLiteral("author")].toString()), "茶客");
    EXPECT_EQ(S(comment[QStringLiteral("date")].toString()), "2026-05-06 07:08:09");
    EXPECT_EQ(S(comment[QStringLiteral("approved")].toString()), "1");
}

// For each legacy code page the fields are sent encoded as the rule would send them, and what is
// stored and checked must be the UTF-8 form.
TEST_F(WordPressPublishing, ReadsLegacyCodePagesIntoUtf8)
{
    // Sent as the rule's code page settings send them: GBK (the default) and Big5 (with
    // the simplified characters made traditional). The emoji, which neither has, travels
    // as a character reference.
    struct Case
    {
        int codePage;
        const char* charset;
        const char* title;
        const char* arrives;
    };
    const Case cases[] = {
        {0, "gbk", "乌龙茶的焙火 🍵", "乌龙茶的焙火 🍵"},
        {2, "big5", "铁观音的香气 🍵", "鐵觀音的香氣 🍵"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charset);
        const QString title = QString::fromUtf8(c.title);
        // Makes sure the emoji really becomes a character reference, so the case tests that path.
        ASSERT_TRUE(mossgrove::EncodeForTarget(false, c.codePage, title).contains("&#"));
        const int id = postId(send(QStringLiteral("post"),
                                   keyed({{QStringLiteral("charset"), QString::fromLatin1(c.charset)},
                                          {QStringLiteral("title"), title},
                                          {QStringLiteral("content"), QStringLiteral("<p>焙火 & 香气</p>")},
                                          {QStringLiteral("category"), QStringLiteral("乌龙茶")}}),
                                   c.codePage));
        ASSERT_GT(id, 0);
        const QJsonObject post = postById(id);
        EXPECT_EQ(S(post[QStringLiteral("title")].toString()), c.arrives);
        // For Big5 (code page 2) the content is expected in its traditional form, for GBK
        // unchanged.
        EXPECT_EQ(S(post[QStringLiteral("content")].toString()),
                  S(mossgrove::ConvertChinese(QStringLiteral("<p>焙火 & 香气</p>"), c.codePage == 2)));
        EXPECT_EQ(post[QStringLiteral("categories")].toArray().size(), 1);
        // The duplicate check, sent in the same charset, finds the post just stored.
        EXPECT_EQ(S(send(QStringLiteral("check"),
                         keyed({{QStringLiteral("charset"), QString::fromLatin1(c.charset)},
                                {QStringLiteral("title"), title}}),
                         c.codePage)),
                  "1");
    }
}

// The picture is copied into the WordPress root, outside the uploads folder, and is served from
// the site's own address.
TEST_F(WordPressPublishing, DownloadsPicturesOfTheContentIntoTheMediaLibrary)
{
    // A picture elsewhere on the web (here: outside the uploads folder) is downloaded,
    // the content points at the copy, and it becomes the featured image.
    ASSERT_TRUE(QFile::copy(QStringLiteral(MOSSGROVE_E2E_DEMO_DIR "/source/img/kettle.png"),
                            s_site->root() + QStringLiteral("/elsewhere.png")));
    const QString picture = s_site->url() + QStringLiteral("/elsewhere.png");
    const int id = postId(
        send(QStringLiteral("post"),
             keyed({{QStringLiteral("title"), QStringLiteral("铁壶")},
                    {QStringLiteral("content"), QStringLiteral("<p><img src=\"%1\"></p>").arg(picture)}})));
    ASSERT_GT(id, 0);
    const QJsonObject post = postById(id);
    const QJsonArray media = post[QStringLiteral("media")].toArray();
    // One media item: the downloaded copy, which lies under the uploads folder, exists on disk,
    // replaces the address in the content and is the featured image.
    ASSERT_EQ(media.size(), 1);
    const QString copy = media.at(0)[QStringLiteral("url")].toString();
    EXPECT_TRUE(copy.startsWith(s_site->url() + QStringLiteral("/wp-content/uploads/"))) << S(copy);
    EXPECT_TRUE(QFile::exists(media.at(0)[QStringLiteral("file")].toString()));
    EXPECT_EQ(S(post[QStringLiteral("content")].toString()),
              S(QStringLiteral("<p><img src=\"%1\"></p>").arg(copy)));
    EXPECT_EQ(S(post[QStringLiteral("thumbnail")].toString()), S(copy));

    // A picture that cannot be had leaves the post in place and says so.
    const QString answer =
        send(QStringLiteral("post"),
             keyed({{QStringLiteral("title"), QStringLiteral("缺图")},
                    {QStringLiteral("files"), s_site->url() + QStringLiteral("/missing.png")},
                    {QStringLiteral("content"), QStringLiteral("x")}}));
    EXPECT_GT(postId(answer), 0) << S(answer);
    EXPECT_TRUE(answer.contains(QStringLiteral("警告：图片未能保存到媒体库"))) << S(answer);
}

TEST_F(WordPressPublishing, HarvestsTheDemoSiteWithTheShippedRule)
{
    const QString work = QDir(QStringLiteral(MOSSGROVE_E2E_WORK)).filePath(QStringLiteral("e2e-wordpress"));
    QDir(work).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(work));
    DemoSite demo(work);
    std::map<QString, QString> ready = demo.waitReady(20000);
    ASSERT_FALSE(ready.empty()) << "the demo sites did not come up";
    const QString folder = ready[QStringLiteral("folder")];
    const QString plan = ready[QStringLiteral("plan")];
    const QString source = ready[QStringLiteral("source")].section(u'/', 0, 2);

    // The site already has one of the articles.
    ASSERT_GT(postId(send(QStringLiteral("post"),
                          keyed({{QStringLiteral("title"), QStringLiteral("普洱茶的储存")},
                                 {QStringLiteral("content"), QStringLiteral("本站原有的文章。")}}))),
              0);

    // Always prefixes --folder; returns the exit code, or -1 on timeout or crash, and the merged
    // output.
    const auto nox = [&folder](const QStringList& arguments, int ms) {
        QProcess p;
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral(MOSSGROVE_E2E_NOX),
                QStringList{QStringLiteral("--folder"), folder} + arguments);
        const bool finished = p.waitForFinished(ms);
        if (!finished) {
            p.kill();
            p.waitForFinished(5000);
        }
        const QString log = QString::fromUtf8(p.readAll());
        return std::make_pair(finished && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, log);
    };
    const auto [imported, importLog] = nox(
        {QStringLiteral("--import-rule"), QStringLiteral(MOSSGROVE_WP_PUBLISHER_DIR "/wordpress-rule.txt")},
        30000);
    ASSERT_EQ(imported, 0) << S(importLog);

    // The rule as its README tells a site owner to complete it: the site's address and the
    // key; the plan's pictures go into the site's uploads folder.
    const QString uploads = s_site->root() + QStringLiteral("/wp-content/uploads/mossgrove");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("wp"));
        db.setDatabaseName(QDir(folder).filePath(QStringLiteral("mv.mdb")));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        // In each column the example address and the placeholder key are replaced. Exactly one row
        // must change, so there is exactly one rule named WordPress. The column name is put into
        // the text; the values are bound.
        for (const char* column : {"URLchk", "URLpost", "URLreply", "URLfile", "paralistvalue"}) {
            q.prepare(QStringLiteral("UPDATE rule_post SET "
                                     "%1=replace(replace(%1,'http://example.com',:site),'改成你的密钥',:key) "
                                     "WHERE name='WordPress'")
                          .arg(QLatin1String(column)));
            q.bindValue(QStringLiteral(":site"), s_site->url());
            q.bindValue(QStringLiteral(":key"), QString::fromLatin1(WordPressSite::kKey));
            ASSERT_TRUE(q.exec());
            ASSERT_EQ(q.numRowsAffected(), 1);
        }
        // The plan publishes with the imported rule and saves pictures into the site's uploads
        // folder.
        q.prepare(
            QStringLiteral("UPDATE plan SET rulepost=(SELECT id FROM rule_post WHERE name='WordPress'), "
                           "filepath=:uploads WHERE id=:plan"));
        q.bindValue(QStringLiteral(":uploads"), uploads);
        q.bindValue(QStringLiteral(":plan"), plan.toInt());
        ASSERT_TRUE(q.exec());
        db.close();
    }
    // Removed only after the block, once db and q no longer exist.
    QSqlDatabase::removeDatabase(QStringLiteral("wp"));

    const auto [drained, log] = nox({QStringLiteral("--drain"), plan}, 120000);
    ASSERT_EQ(drained, 0) << S(log);
    // The seeded article must be reported as already on the target.
    EXPECT_TRUE(log.contains(QStringLiteral("状态：目标网站已有该文章"))) << S(log);
    // The program took the interface's answers for what they are: every article published
    // but the one the site already had.
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("wp-list"));
        db.setDatabaseName(QDir(folder).filePath(QStringLiteral("mv.mdb")));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        // Every row of the plan is marked posted; only the seeded title carries the error flag.
        ASSERT_TRUE(
            q.exec(QStringLiteral("SELECT title, postflag, errflag FROM list WHERE planid=%1").arg(plan)));
        int rows = 0;
        while (q.next()) {
            ++rows;
            const QString title = q.value(0).toString();
            EXPECT_NE(q.value(1).toInt(), 0) << S(title);
            EXPECT_EQ(q.value(2).toInt(), title == QStringLiteral("普洱茶的储存") ? 1 : 0) << S(title);
        }
        // Twenty rows: all articles of both list pages.
        EXPECT_EQ(rows, 20);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("wp-list"));

    // What WordPress holds: the harvested posts carry their source address.
    QStringList order;
    std::map<QString, QJsonObject> byTitle;
    int seeded = 0;
    // Harvested posts are told apart by a source address on the demo host; any other post with the
    // seeded title counts as seeded.
    for (const QJsonValue& v : s_site->posts()) {
        const QJsonObject p = v.toObject();
        const QString title = p[QStringLiteral("title")].toString();
        if (p[QStringLiteral("meta")][QStringLiteral("source_url")].toString().startsWith(source)) {
            order << title;
            byTitle[title] = p;
        } else if (title == QStringLiteral("普洱茶的储存")) {
            ++seeded;
        }
    }
    // 19 harvested posts, in the order posts() lists them; the seeded title is not among them, and
    // exactly one other post has it, so no second copy was made.
    ASSERT_EQ(order.size(), 19) << S(order.join(u',')) << S(log);
    EXPECT_EQ(S(order.first()), "春茶采摘的时节");
    EXPECT_EQ(S(order.last()), "一杯茶的时间");
    EXPECT_EQ(byTitle.count(QStringLiteral("普洱茶的储存")), 0U);
    EXPECT_EQ(seeded, 1);

    // Per article: its number, title, a text its content must hold, whether it has a picture and
    // its comments in order.
    struct Expected
    {
        int article;
        const char* title;
        const char* text;
        bool picture;
        QStringList comments;
    };
    // Article 3's content must hold text from its third page, so its pages arrive joined into one
    // post.
    const Expected cases[] = {
        {1, "春茶采摘的时节", "清明前后，茶树抽出第一轮嫩芽。", true, {}}, // GBK source page
        {2,
         "绿茶的冲泡水温",
         "水太烫会把茶汤泡得发苦。",
         false,
         {"试了八十度，果然不苦了。", "玻璃杯泡最好看。"}},
        {3, "紫砂壶的挑选与养护", "第三页", true, {"三页都读完了，受益匪浅。"}},
        {12, "庭院里的茶席", "一张木桌，几只茶杯，就是一席茶。", true, {}}, // UTF-8 source page
        {15,
         "茶水比例怎么定",
         "一般一克茶配五十毫升水。",
         false,
         {"一比五十，记下了。", "功夫茶要多放。", "谢谢分享！"}},
        {20, "一杯茶的时间", "茶凉了，心也静了。", false, {}},
    };
    // A picture saved by the program: under uploads/mossgrove, a six-digit folder, then "tea" with
    // digits and ".png".
    const QRegularExpression uploaded(QStringLiteral("^%1/wp-content/uploads/mossgrove/\\d{6}/tea\\d+\\.png$")
                                          .arg(QRegularExpression::escape(s_site->url())));
    for (const Expected& c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_EQ(byTitle.count(QString::fromUtf8(c.title)), 1U);
        const QJsonObject p = byTitle[QString::fromUtf8(c.title)];
        const QString content = p[QStringLiteral("content")].toString();
        EXPECT_TRUE(content.contains(QString::fromUtf8(c.text))) << S(content);
        // No address of the source host remains in the content.
        EXPECT_FALSE(content.contains(source)) << S(content);
        EXPECT_EQ(S(p[QStringLiteral("meta")][QStringLiteral("source_url")].toString()),
                  S(QStringLiteral("%1/art/%2.htm").arg(source).arg(c.article)));
        EXPECT_EQ(S(p[QStringLiteral("status")].toString()), "publish");
        EXPECT_EQ(strings(p[QStringLiteral("categories")]), QStringList({QStringLiteral("Mossgrove")}));

        // The picture the program saved into the uploads folder is a media attachment of
        // the post, where it lies, and its featured image.
        const QJsonArray media = p[QStringLiteral("media")].toArray();
        if (c.picture) {
            ASSERT_EQ(media.size(), 1);
            const QString url = media.at(0)[QStringLiteral("url")].toString();
            EXPECT_TRUE(uploaded.match(url).hasMatch()) << S(url);
            EXPECT_TRUE(content.contains(QStringLiteral("<img src=\"%1\"").arg(url))) << S(content);
            EXPECT_EQ(S(p[QStringLiteral("thumbnail")].toString()), S(url));
            EXPECT_EQ(S(media.at(0)[QStringLiteral("mime")].toString()), "image/png");
        } else {
            EXPECT_TRUE(media.isEmpty());
            EXPECT_TRUE(p[QStringLiteral("thumbnail")].toString().isEmpty());
        }
        QStringList comments;
        for (const QJsonValue& comment : p[QStringLiteral("comments")].toArray())
            comments << comment[QStringLiteral("content")].toString();
        // Joined with '|', so both the comments and their order must match.
        EXPECT_EQ(S(comments.join(u'|')), S(c.comments.join(u'|')));
    }
}

// The QCoreApplication is created before any test runs, for the Qt classes the tests use.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
