#include "net/pagefetch.h"
#include "netfixture.h"
#include "rules/codepage.h"
#include "support/loopbackserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>

using namespace mossgrove;
using namespace mossgrove::test;

namespace {

const QString kRetry = QStringLiteral("状态：访问网页失败，尝试重新访问");

class PageFetchTest : public NetTest
{
protected:
    LoopbackServer server;
    TRDataCj rule;
};

TEST_F(PageFetchTest, FailedAttemptsAreRetriedWithMessages)
{
    base.trymax = 2; // two attempts
    int failures = 0;
    int attempts = 0;
    StageFetchHooks hooks;
    hooks.beforeAttempt = [&] { ++attempts; };
    hooks.onFailure = [&] { ++failures; };
    QByteArray url = server.url("/status/500?empty=1");
    EXPECT_FALSE(FetchStagePage(ctx, rule, url, {}, hooks).has_value());
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(log.count(kRetry), 1);
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(server.requestCount(), 2);

    // Not busy any more (the run ended elsewhere): the stop branch instead.
    run.busy = false;
    int stopped = 0;
    hooks.onStopped = [&] { ++stopped; };
    url = server.url("/status/500?empty=1");
    EXPECT_FALSE(FetchStagePage(ctx, rule, url, {}, hooks).has_value());
    EXPECT_EQ(stopped, 1);
    EXPECT_EQ(failures, 1);
    EXPECT_TRUE(run.stop);
}

TEST_F(PageFetchTest, RetrySucceedsOnTheSecondAttempt)
{
    base.trymax = 3;
    std::atomic<int> calls{0};
    server.route("/flaky", [&](const HttpRequest&) {
        HttpResponse r;
        if (++calls == 1) {
            r.status = 503;
        } else {
            r.body = "<p>ok</p>";
        }
        return r;
    });
    QByteArray url = server.url("/flaky");
    const auto text = FetchStagePage(ctx, rule, url, {});
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, QStringLiteral("<p>ok</p>"));
    EXPECT_EQ(log.count(kRetry), 1);
}

TEST_F(PageFetchTest, HijackSignatureIsWaitedOutForSixPasses)
{
    base.trymax = 2;
    base.Trojancode = QStringLiteral("ISP-AD");
    server.fixture("/hijacked", "<p>isp-ad banner</p>");
    QByteArray url = server.url("/hijacked");
    const auto text = FetchStagePage(ctx, rule, url, {});
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, QStringLiteral("<p>isp-ad banner</p>"));
    EXPECT_EQ(server.requestCount(), 6);

    // The real page on the second try ends the passes early.
    std::atomic<int> calls{0};
    server.route("/once", [&](const HttpRequest&) {
        HttpResponse r;
        r.body = ++calls == 1 ? "ISP-AD" : "real";
        return r;
    });
    url = server.url("/once");
    EXPECT_EQ(FetchStagePage(ctx, rule, url, {}).value_or(QString()), QStringLiteral("real"));
    EXPECT_EQ(calls.load(), 2);
}

TEST_F(PageFetchTest, AccessDelayWaitsAndStopEndsTheWait)
{
    rule.accessdelay = 1;
    base.trymax = 2;
    server.fixture("/p", "<p>x</p>");
    QElapsedTimer clock;
    clock.start();
    QByteArray url = server.url("/p");
    EXPECT_TRUE(FetchStagePage(ctx, rule, url, {}).has_value());
    EXPECT_GE(clock.elapsed(), 1000);

    rule.accessdelay = 30;
    QTimer::singleShot(200, [this] { run.stop = true; });
    clock.restart();
    url = server.url("/p");
    EXPECT_FALSE(FetchStagePage(ctx, rule, url, {}).has_value());
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_EQ(log.count(kRetry), 0) << "a stop is not a failure";
}

TEST_F(PageFetchTest, CharsetsOverTheWire)
{
    const QString traditional = QStringLiteral("繁體中文");
    QStringEncoder big5("Big5");
    server.fixture("/big5", "<meta charset=big5>" + QByteArray(big5.encode(traditional)));
    server.fixture("/gbk", "<meta charset=gb2312>" + ToNarrow(QStringLiteral("简体")));
    server.fixture("/utf8", QStringLiteral("<p>简体</p>").toUtf8());
    struct Case
    {
        const char* path;
        QString expected;
    };
    const Case cases[] = {
        {"/big5", QStringLiteral("<meta charset=big5>") + traditional},
        {"/gbk", QStringLiteral("<meta charset=gb2312>简体")},
        {"/utf8", QStringLiteral("<p>简体</p>")},
    };
    for (const Case& c : cases) {
        QByteArray url = server.url(c.path);
        EXPECT_EQ(FetchStagePage(ctx, rule, url, {}).value_or(QString()), c.expected) << c.path;
    }
}

TEST_F(PageFetchTest, GetPostMode)
{
    RequestOptions o;
    o.bypassProxy = true;
    QByteArray url = server.url("/echo");
    HttpResult r = FetchPageGetPost(ctx, url, {}, o);
    EXPECT_EQ(server.lastRequest().method, "GET");

    url = server.url("/echo?a=1&b=2");
    r = FetchPageGetPost(ctx, url, {}, o);
    EXPECT_EQ(server.lastRequest().method, "POST");
    EXPECT_EQ(server.lastRequest().target, "/echo?a=1&b=2");
    EXPECT_EQ(server.lastRequest().body, "a=1&b=2&");

    server.route("/nopost", [](const HttpRequest& req) {
        HttpResponse res;
        if (req.method == "POST") {
            res.status = 405;
        } else {
            res.body = "got";
        }
        return res;
    });
    url = server.url("/nopost?a=1");
    r = FetchPageGetPost(ctx, url, {}, o);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.body, "got");
}

TEST_F(PageFetchTest, PostPageNeverAsksForCompression)
{
    RequestOptions o;
    o.compressed = true;
    const HttpResult r = PostPage(ctx, server.url("/echo"), "t=1\r\n", o);
    EXPECT_TRUE(r.ok);
    EXPECT_FALSE(server.lastRequest().hasHeader("Accept-Encoding"));
}

TEST_F(PageFetchTest, LocalFilesAndFolderListings)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("sub"));
    QFile file(dir.filePath(QStringLiteral("a.htm")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<p>local</p>");
    file.close();
    const QByteArray folder = ToNarrow(dir.path()) + "/";

    struct Case
    {
        const char* what;
        QByteArray url;
    };
    for (const Case& c : {Case{"path", folder + "a.htm"},
                          Case{"backslashes", QByteArray(folder + "a.htm").replace('/', '\\')},
                          Case{"file url", "file://" + folder + "a.htm"}}) {
        QByteArray url = c.url;
        const HttpResult r = FetchPage(ctx, url, {});
        EXPECT_TRUE(r.ok) << c.what;
        EXPECT_EQ(r.body, "<p>local</p>") << c.what;
    }

    const auto listing = ReadLocalSource(folder);
    ASSERT_TRUE(listing.has_value());
    const QString text = ToWide(*listing);
    EXPECT_TRUE(text.startsWith(QStringLiteral("1.\r\n[File]\r\nName:  a.htm\r\nPath:  ") + ToWide(folder) +
                                QStringLiteral("a.htm\r\nSize:  12\r\nTime:  ")))
        << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("2.\r\n[Dir]\r\nName:  sub\r\nPath:  ") + ToWide(folder) +
                              QStringLiteral("sub\r\nTime:  ")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("\r\n\r\n")));

    // A missing file is listed as a folder (nothing there), a pattern lists what matches.
    EXPECT_FALSE(ReadLocalSource(folder + "missing/").has_value());
    const auto matched = ReadLocalSource(folder + "*.htm");
    ASSERT_TRUE(matched.has_value());
    EXPECT_FALSE(matched->contains("[Dir]"));
    EXPECT_TRUE(ReadLocalSource(folder + "sub").has_value());
    EXPECT_TRUE(ReadLocalSource(folder + "sub")->isEmpty());

    // A stage reads local files only for a rule whose list is local: a link on a web
    // page must not reach this computer's files.
    rule.Urllist = QStringLiteral("http://127.0.0.1:9/list.html");
    for (const QByteArray& local : {folder + "a.htm", "file://" + folder + "a.htm"}) {
        QByteArray url = local;
        EXPECT_FALSE(FetchStagePage(ctx, rule, url, {}).has_value()) << local.constData();
    }
    EXPECT_EQ(log.count(QStringLiteral("警告：网页中的本地文件地址不予读取：") + ToWide(folder) +
                        QStringLiteral("a.htm")),
              1);
    rule.Urllist = ToWide(folder) + QStringLiteral("list.htm");
    QByteArray url = folder + "a.htm";
    EXPECT_EQ(FetchStagePage(ctx, rule, url, {}).value_or(QString()), QStringLiteral("<p>local</p>"));
}

TEST_F(PageFetchTest, FetchPageTextClearsTheStopFlagAndDecodes)
{
    run.stop = true;
    server.fixture("/ver", QStringLiteral("  版本=2.8  ").toUtf8());
    EXPECT_EQ(FetchPageText(ctx, server.url("/ver"), 0), QStringLiteral("版本=2.8"));
    EXPECT_EQ(FetchPageText(ctx, server.url("/ver"), 1), QStringLiteral("版本=2.8"));
    EXPECT_EQ(FetchPageText(ctx, server.url("/ver"), 2), ToWide(QStringLiteral("版本=2.8").toUtf8()));
}

} // namespace
