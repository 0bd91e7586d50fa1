#include "net/download.h"
#include "net/httpclient.h"
#include "net/pagefetch.h"
#include "netfixture.h"
#include "support/loopbackserver.h"
#include "support/rawserver.h"

#include <QTemporaryDir>
#include <QTimer>

using namespace mossgrove;
using namespace mossgrove::test;

namespace {

using Connections = LoopbackServer::Connections;

class ConnectionsTest : public NetTest
{
protected:
    ConnectionsTest() { EXPECT_TRUE(dir.isValid()); }
    QTemporaryDir dir;
};

// What a collection rule sends for one article (page, picture, a form post, the next
// page), counted by the connections the server saw.
TEST_F(ConnectionsTest, ARuleOpensAConnectionPerRequestUnlessItMayReuseThem)
{
    struct Case
    {
        bool reuse;
        Connections server;
        int connections;
    };
    const Case cases[] = {
        // The default: a connection of its own for every request, even where the site
        // would keep one open.
        {false, Connections::KeepAlive, 4},
        // The pages and the picture share one; the form goes on one of its own, so that
        // it is never sent a second time over a kept connection found closed.
        {true, Connections::KeepAlive, 2},
        // A site that closes after each answer is simply connected to again.
        {true, Connections::OneRequest, 4},
    };
    for (const Case& c : cases) {
        LoopbackServer server(LoopbackServer::Scheme::Http, c.server);
        ASSERT_TRUE(server.ready());
        server.fixture("/a.htm", "<p>a</p>");
        server.fixture("/b.htm", "<p>b</p>");
        server.fixture("/pic.gif", QByteArray("GIF89a") + QByteArray(200, 'g'), "image/gif");
        TRDataCj rule;
        rule.reuseconn = c.reuse;
        const std::string label =
            std::string(c.reuse ? "reuse" : "fresh") +
            (c.server == Connections::KeepAlive ? ", keep-alive site" : ", closing site");

        QByteArray url = server.url("/a.htm");
        EXPECT_EQ(FetchStagePage(ctx, rule, url, {}), QStringLiteral("<p>a</p>")) << label;
        QString name = QStringLiteral("pic");
        EXPECT_TRUE(StartDownload(ctx, rule, server.url("/pic.gif"), url, name, kNameProposedPlusExtension,
                                  dir.path()))
            << label;
        const HttpResult posted =
            HttpPost(ctx, server.url("/echo"), "a=1\r\nb=2", RuleRequestOptions(rule, {}));
        EXPECT_TRUE(posted.ok && posted.body.endsWith("\na=1&b=2")) << label;
        url = server.url("/b.htm");
        EXPECT_EQ(FetchStagePage(ctx, rule, url, {}), QStringLiteral("<p>b</p>")) << label;

        EXPECT_EQ(server.requestCount(), 4) << label;
        EXPECT_EQ(server.connectionCount(), c.connections) << label;
    }
}

// A request ended half-way leaves the rest of its answer on its connection: the next
// request must never read it as its own.
TEST_F(ConnectionsTest, AnEndedRequestLeavesNoConnectionForTheNext)
{
    LoopbackServer server(LoopbackServer::Scheme::Http, Connections::KeepAlive);
    ASSERT_TRUE(server.ready());
    server.fixture("/long", QByteArray(4000, 'L'));
    server.fixture("/page", "<p>page</p>");
    server.hold("/long", 100);
    RequestOptions options;
    options.reuseConnection = true;

    QTimer::singleShot(300, [] { AbortAllRequests(); });
    QByteArray url = server.url("/long");
    EXPECT_FALSE(HttpGet(ctx, url, options).ok);
    server.releaseHeld();

    url = server.url("/page");
    const HttpResult next = HttpGet(ctx, url, options);
    EXPECT_TRUE(next.ok);
    EXPECT_EQ(next.body, "<p>page</p>");
    EXPECT_EQ(server.connectionCount(), 2);
    EXPECT_EQ(ActiveRequestCount(), 0);
}

// The window may start a request (a rule test) while the run waits for one: both drive
// the thread's connections, and each gets its own outcome whichever ends first.
TEST_F(ConnectionsTest, ARequestStartedWhileAnotherWaitsEndsAndSoDoesTheOther)
{
    LoopbackServer server(LoopbackServer::Scheme::Http, Connections::KeepAlive);
    ASSERT_TRUE(server.ready());
    server.fixture("/page", "<p>inner</p>");
    // An answer cut short: a failure that must reach the request it belongs to.
    RawServer cut("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort", RawServer::Ending::Close);
    ASSERT_TRUE(cut.ready());
    struct Case
    {
        const char* what;
        QByteArray outer;
        bool outerOk;
        QByteArray inner;
        QByteArray innerBody;
    };
    const Case cases[] = {
        {"inner ends first", server.url("/slow?chunks=5&ms=80"), true, server.url("/page"), "<p>inner</p>"},
        {"outer ends first", cut.url("/cut"), false, server.url("/slow?chunks=4&ms=80"), "xxxx"},
    };
    for (const Case& c : cases) {
        for (const bool reuse : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (reuse ? ", reuse" : ""));
            RequestOptions options;
            options.reuseConnection = reuse;
            HttpResult inner;
            int inFlight = 0;
            QTimer::singleShot(0, [&] {
                inFlight = ActiveRequestCount();
                QByteArray url = c.inner;
                inner = HttpGet(ctx, url, options);
            });
            QByteArray url = c.outer;
            const HttpResult outer = HttpGet(ctx, url, options);
            EXPECT_EQ(inFlight, 1); // the timer fired during the outer request
            EXPECT_EQ(outer.ok, c.outerOk);
            EXPECT_TRUE(inner.ok);
            EXPECT_EQ(inner.body, c.innerBody);
        }
    }
    EXPECT_EQ(ActiveRequestCount(), 0);
}

} // namespace
