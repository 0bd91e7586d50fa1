#include "net/httpclient.h"
#include "net/transfer.h"
#include "net/useragent.h"
#include "netfixture.h"
#include "support/loopbackserver.h"

#include <QElapsedTimer>
#include <QTimer>

using namespace mossgrove;
using namespace mossgrove::test;

namespace {

class HttpClientTest : public NetTest
{
protected:
    LoopbackServer server;
};

TEST_F(HttpClientTest, GetReturnsBodyAndFinalUrl)
{
    server.fixture("/page.htm", "<html>hello</html>");
    QByteArray url = server.url("/page.htm#frag");
    const HttpResult r = HttpGet(ctx, url, {});
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.body, "<html>hello</html>");
    EXPECT_EQ(url, server.url("/page.htm"));
    EXPECT_EQ(server.lastRequest().target, "/page.htm");
    EXPECT_FALSE(run.requestWait);
    EXPECT_EQ(ActiveRequestCount(), 0);
}

TEST_F(HttpClientTest, HeadersOnTheWireFollowTheOptions)
{
    base.userAgent = QStringLiteral("Mozilla/4.0 (test)");
    base.acceptlan = QStringLiteral("zh-cn");
    struct Case
    {
        const char* what;
        RequestOptions options;
        QList<QPair<QByteArray, QByteArray>> present; // header, value (empty value: any)
        QList<QByteArray> absent;
    };
    RequestOptions cookie;
    cookie.cookie = "a=1; b=2";
    cookie.cacheAllowed = true;
    RequestOptions noCache;
    RequestOptions compressed;
    compressed.compressed = true;
    compressed.cacheAllowed = true;
    RequestOptions absoluteReferer;
    absoluteReferer.referer = "http://elsewhere/x.htm";
    absoluteReferer.cacheAllowed = true;
    RequestOptions rootReferer;
    rootReferer.referer = "/list.htm";
    RequestOptions relativeReferer;
    relativeReferer.referer = "list.htm";
    const QByteArray root = server.url("");
    const Case cases[] = {
        {"defaults",
         cookie,
         {{"Accept", "*/*"},
          {"User-Agent", "Mozilla/4.0 (test)"},
          {"Accept-Language", "zh-cn"},
          {"Connection", "keep-alive"},
          {"Cookie", "a=1; b=2"}},
         {"Referer", "Cache-Control", "Pragma", "Accept-Encoding"}},
        {"no cache", noCache, {{"Cache-Control", "no-cache"}}, {"Pragma", "Cookie"}},
        {"compressed", compressed, {{"Accept-Encoding", "gzip, deflate"}}, {"Cache-Control"}},
        {"absolute referer", absoluteReferer, {{"Referer", "http://elsewhere/x.htm"}}, {}},
        {"root referer", rootReferer, {{"Referer", root + "/list.htm"}}, {}},
        {"relative referer", relativeReferer, {{"Referer", root + "/dir/list.htm"}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray url = server.url("/dir/echo.htm");
        HttpGet(ctx, url, c.options);
        const HttpRequest req = server.lastRequest();
        EXPECT_EQ(req.method, "GET");
        for (const auto& [name, value] : c.present)
            EXPECT_EQ(req.header(name), value) << name.constData();
        for (const QByteArray& name : c.absent)
            EXPECT_FALSE(req.hasHeader(name)) << name.constData();
    }
}

// Many sites refuse a request with an empty or missing User-Agent: a blank setting sends
// the built-in browser one (the test server would drop an empty header, so a value on the
// wire is what shows it), and a line break in the setting cannot start another header.
TEST_F(HttpClientTest, BlankUserAgentSendsTheBrowserDefault)
{
    struct Case
    {
        QString setting;
        QByteArray sent;
    };
    const Case cases[] = {
        {QString(), kDefaultUserAgent},
        {QStringLiteral("  \t "), kDefaultUserAgent},
        {QStringLiteral("\r\nX-Injected: 1"), kDefaultUserAgent},
        {QStringLiteral(" Agent/1.0\r\nX-Injected: 1"), "Agent/1.0"},
    };
    for (const Case& c : cases) {
        base.userAgent = c.setting;
        QByteArray url = server.url("/echo");
        HttpGet(ctx, url, {});
        const HttpRequest req = server.lastRequest();
        EXPECT_EQ(req.header("User-Agent"), c.sent) << c.setting.toStdString();
        EXPECT_FALSE(req.hasHeader("X-Injected"));
        EXPECT_FALSE(req.hasHeader("Accept-Language"));
    }
}

TEST_F(HttpClientTest, PostSendsLinesJoinedWithAmpersands)
{
    RequestOptions o;
    o.cacheAllowed = true;
    const HttpResult r = HttpPost(ctx, server.url("/echo"), "a=1\r\nb=2\r\n", o);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.status, 200);
    const HttpRequest req = server.lastRequest();
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.body, "a=1&b=2&");
    EXPECT_EQ(req.header("Accept"), "text/html, application/xhtml+xml, */*");
    EXPECT_EQ(req.header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_FALSE(req.hasHeader("Expect"));
    EXPECT_FALSE(req.hasHeader("Pragma"));

    const int before = server.requestCount();
    EXPECT_FALSE(HttpPost(ctx, server.url("/echo"), "", o).ok);
    EXPECT_EQ(server.requestCount(), before) << "an empty form is never sent";
}

TEST_F(HttpClientTest, RedirectsAreFollowedUpToFifteen)
{
    QByteArray url = server.url("/redirect/3");
    HttpResult r = HttpGet(ctx, url, {});
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.body, "final");
    EXPECT_EQ(url, server.url("/redirect/0"));

    url = server.url("/redirect/15");
    EXPECT_TRUE(HttpGet(ctx, url, {}).ok);
    EXPECT_EQ(url, server.url("/redirect/0"));

    url = server.url("/redirect/16");
    r = HttpGet(ctx, url, {});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(url, server.url("/redirect/16")) << "a failed call leaves the URL alone";
}

TEST_F(HttpClientTest, StatusAndBodyDecideTheOutcome)
{
    struct Case
    {
        QByteArray path;
        bool ok;
        int status;
    };
    const Case cases[] = {
        {"/status/404", true, 404},          // an error page with content is a page
        {"/status/500?empty=1", false, 500}, // an error without content is not
        {"/status/200?empty=1", true, 200},  // an empty page is fine
        {"/status/401", true, 401},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.constData());
        const HttpResult r = HttpPost(ctx, server.url(c.path), "x=1", {});
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.status, c.status);
    }
    // Nothing listening: failure.
    QByteArray closed = "http://127.0.0.1:1/";
    EXPECT_FALSE(HttpGet(ctx, closed, {}).ok);
}

TEST_F(HttpClientTest, ContentEncodingsAreUndone)
{
    const QByteArray text = "<html>" + QByteArray(2000, 'z') + "</html>";
    struct Case
    {
        const char* path;
        QByteArray encoding;
        QByteArray body;
        QByteArray expected;
    };
    const Case cases[] = {
        {"/gzip", "gzip", GzipBytes(text), text},
        {"/zlib", "deflate", ZlibBytes(text), text},
        {"/raw", "deflate", RawDeflateBytes(text), text},
        {"/nosig", "gzip", "plain text", "plain text"},       // no 1F 8B: kept
        {"/broken", "deflate", "not deflate", "not deflate"}, // undecodable: kept
        {"/nbsp", "",
         QByteArray("a\xC2\xA0"
                    "b\0c",
                    6),
         "a bc"}, // cleaned
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        HttpResponse res;
        res.body = c.body;
        res.contentType = "application/octet-stream"; // the server must not compress again
        if (!c.encoding.isEmpty())
            res.addHeader("Content-Encoding", c.encoding);
        server.fixture(c.path, res);
        for (bool compressed : {false, true}) {
            RequestOptions o;
            o.compressed = compressed;
            QByteArray url = server.url(c.path);
            const HttpResult r = HttpGet(ctx, url, o);
            EXPECT_TRUE(r.ok);
            EXPECT_EQ(r.body, c.expected);
        }
    }
}

TEST_F(HttpClientTest, StopFlagBeforeTheCallSendsNothing)
{
    run.stop = true;
    QByteArray url = server.url("/echo");
    EXPECT_FALSE(HttpGet(ctx, url, {}).ok);
    EXPECT_EQ(server.requestCount(), 0);
    EXPECT_FALSE(run.busy);
}

TEST_F(HttpClientTest, StopDuringARequestEndsItWhileEventsRun)
{
    QTimer::singleShot(200, [this] { run.stop = true; });
    QElapsedTimer clock;
    clock.start();
    QByteArray url = server.url("/stall-headers");
    EXPECT_FALSE(HttpGet(ctx, url, {}).ok);
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_EQ(ActiveRequestCount(), 0);
}

TEST_F(HttpClientTest, WatchdogAbortsASilentRequest)
{
    base.readtimeout = 3;
    StatusRecorder status;
    // A fast stand-in for the one-second timer: 3 + 5 silent ticks end the request.
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        RequestWatchdogTick(run, base.readtimeout);
    });
    timer.start(50);
    QElapsedTimer clock;
    clock.start();
    QByteArray url = server.url("/stall-headers");
    const HttpResult r = HttpGet(ctx, url, {});
    timer.stop();
    EXPECT_FALSE(r.ok);
    EXPECT_GE(ticks, 9) << "the event loop kept running during the request";
    EXPECT_LT(clock.elapsed(), 2500) << "the watchdog, not the inactivity limit, ended it";
    EXPECT_FALSE(run.timedOut) << "the flag belongs to the request that timed out";
    EXPECT_TRUE(status.texts.contains(QStringLiteral("正在取消连接")));
}

TEST_F(HttpClientTest, WatchdogFailsARequestWhoseBodyStopped)
{
    base.readtimeout = 3;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { RequestWatchdogTick(run, base.readtimeout); });
    timer.start(50);
    QByteArray url = server.url("/stall");
    const HttpResult r = HttpGet(ctx, url, {});
    timer.stop();
    EXPECT_FALSE(r.ok) << "part of a page is not a page";
}

TEST_F(HttpClientTest, WatchdogMeasuresSilenceNotDuration)
{
    base.readtimeout = 3;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { RequestWatchdogTick(run, base.readtimeout); });
    timer.start(50); // nine silent ticks (450 ms) would end the request; it lasts a second
    QByteArray url = server.url("/slow?chunks=10&ms=100");
    const HttpResult r = HttpGet(ctx, url, {});
    timer.stop();
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.body, QByteArray(10, 'x')) << "every chunk resets the watchdog";
}

TEST_F(HttpClientTest, WatchdogActsOnlyWhileBusy)
{
    run.busy = false;
    run.watchdogCounter = 0;
    for (int i = 0; i < 100; ++i)
        RequestWatchdogTick(run, 3);
    EXPECT_FALSE(run.timedOut);
    run.busy = true;
    run.watchdogCounter = 0;
    for (int i = 0; i < 8; ++i)
        RequestWatchdogTick(run, 3);
    EXPECT_FALSE(run.timedOut);
    RequestWatchdogTick(run, 3);
    EXPECT_TRUE(run.timedOut);
    EXPECT_EQ(run.watchdogCounter, 0);
}

TEST_F(HttpClientTest, StatusTextsAndProgressFollowTheRequest)
{
    StatusRecorder status;
    server.fixture("/big", QByteArray(200000, 'b'));
    QByteArray url = server.url("/big");
    ASSERT_TRUE(HttpGet(ctx, url, {}).ok);
    for (const char* text :
         {"解析域名", "连接成功", "正在发送数据", "等待响应", "正在接收数据", "接收数据完成"})
        EXPECT_TRUE(status.texts.contains(QString::fromUtf8(text))) << text;
    EXPECT_EQ(status.texts.last(), QString());
    EXPECT_TRUE(status.progress.contains(100));
    EXPECT_EQ(status.progress.last(), 0);

    status.texts.clear();
    url = server.url("/redirect/1");
    ASSERT_TRUE(HttpGet(ctx, url, {}).ok);
    EXPECT_TRUE(status.texts.contains(QStringLiteral("网址重定向")));
}

TEST_F(HttpClientTest, OversizedBodyIsCutWithAWarning)
{
    // A stand-in for a huge page: a gzip bomb that inflates past the cap.
    const QByteArray huge(70 * 1024 * 1024, 'a');
    HttpResponse res;
    res.body = GzipBytes(huge);
    res.contentType = "application/octet-stream";
    res.addHeader("Content-Encoding", "gzip");
    server.fixture("/bomb", res);
    QByteArray url = server.url("/bomb");
    const HttpResult r = HttpGet(ctx, url, {});
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.body.size(), 64 * 1024 * 1024);
    ASSERT_FALSE(log.lines.isEmpty());
    EXPECT_TRUE(log.lines.last().text.startsWith(QStringLiteral("警告：")));
}

} // namespace

namespace {

TEST_F(HttpClientTest, HttpsWithASelfSignedCertificate)
{
    LoopbackServer tls(LoopbackServer::Scheme::Https);
    if (!tls.ready())
        GTEST_SKIP() << "no TLS test server (openssl missing?)";
    tls.fixture("/secure", "<p>secure</p>");
    QByteArray url = tls.url("/secure");
    const HttpResult r = HttpGet(ctx, url, {});
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.body, "<p>secure</p>");
    const HttpResult p = HttpPost(ctx, tls.url("/echo"), "a=1", {});
    EXPECT_TRUE(p.ok);
    EXPECT_TRUE(p.body.endsWith("\na=1"));
}

} // namespace
