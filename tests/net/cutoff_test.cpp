/*
 * Serves fixed raw answers, some broken off part-way through the body, and checks that the HTTP
 * client, the staged page fetch and the file download count only complete answers as success. Each
 * Answer pairs its bytes with how RawServer ends the connection and whether the answer should be a
 * page. The tests loop over kAnswers, and the retry and download tests reuse its cut-off entries.
 * NetTest supplies ctx, base, run and log, which the tests adjust before calling in.
 */
#include "net/download.h"
#include "net/httpclient.h"
#include "net/pagefetch.h"
#include "netfixture.h"
#include "support/rawserver.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

using namespace mossgrove;
using namespace mossgrove::test;

namespace {

using Ending = RawServer::Ending;

// One raw server answer: the bytes sent, and then how the connection ends (close, reset or held
// open).
struct Answer
{
    const char* what;
    QByteArray bytes;
    Ending ending;
    bool page; // whether the answer counts as a page
};

// Status line and type header without the blank line, so each answer adds its own framing header
// and then the body.
const QByteArray kHead = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n";

// Answers that broke off after part of the body came, and complete ones to compare.
const Answer kAnswers[] = {
    {"reset mid-body", kHead + "Content-Length: 1000\r\n\r\n<p>partial</p>", Ending::Reset, false},
    {"short Content-Length", kHead + "Content-Length: 1000\r\n\r\n<p>partial</p>", Ending::Close, false},
    {"chunked without its last chunk", kHead + "Transfer-Encoding: chunked\r\n\r\nE\r\n<p>partial</p>\r\n",
     Ending::Close, false},
    {"chunked with a bad chunk size",
     kHead + "Transfer-Encoding: chunked\r\n\r\nE\r\n<p>partial</p>\r\nzz\r\n", Ending::Close, false},
    {"reset in chunked body", kHead + "Transfer-Encoding: chunked\r\n\r\nE\r\n<p>partial</p>\r\n",
     Ending::Reset, false},
    {"complete Content-Length", kHead + "Content-Length: 14\r\n\r\n<p>partial</p>", Ending::Close, true},
    {"complete chunked", kHead + "Transfer-Encoding: chunked\r\n\r\nE\r\n<p>partial</p>\r\n0\r\n\r\n",
     Ending::Close, true},
    {"body ended by close", kHead + "Connection: close\r\n\r\n<p>partial</p>", Ending::Close, true},
    {"404 with a body", "HTTP/1.1 404 Not Found\r\nContent-Length: 14\r\n\r\n<p>partial</p>", Ending::Close,
     true},
};

class CutOffTest : public NetTest
{
};

// A 404 still counts as a page when its body is complete, and GET and POST must agree on every
// answer.
TEST_F(CutOffTest, OnlyACompleteAnswerIsAPage)
{
    for (const Answer& a : kAnswers) {
        SCOPED_TRACE(a.what);
        RawServer server(a.bytes, a.ending);
        ASSERT_TRUE(server.ready());
        QByteArray url = server.url("/a");
        const HttpResult got = HttpGet(ctx, url, {});
        EXPECT_EQ(got.ok, a.page);
        if (a.page) {
            EXPECT_EQ(got.body, "<p>partial</p>");
        }
        EXPECT_EQ(HttpPost(ctx, server.url("/a"), "x=1", {}).ok, a.page);
    }
}

// The first answer is a reset mid-body, so every try fails. With trymax 3 the server sees 3
// connections, the logged line counted here appears between tries (2 times), and onFailure runs
// once at the end.
TEST_F(CutOffTest, ACutOffPageIsRetriedThenFails)
{
    base.trymax = 3;
    RawServer server(kAnswers[0].bytes, Ending::Reset);
    TRDataCj rule;
    int failures = 0;
    StageFetchHooks hooks;
    hooks.onFailure = [&] { ++failures; };
    QByteArray url = server.url("/list");
    EXPECT_FALSE(FetchStagePage(ctx, rule, url, {}, hooks).has_value());
    EXPECT_EQ(server.connectionCount(), 3);
    EXPECT_EQ(log.count(QStringLiteral("状态：访问网页失败，尝试重新访问")), 2);
    EXPECT_EQ(failures, 1);
}

TEST_F(CutOffTest, SilenceAfterPartOfTheBodyFails)
{
    // The inactivity limit of the transfer itself (libcurl averages the speed over a
    // few seconds, so this takes several).
    base.readtimeout = 1;
    {
        RawServer server(kHead + "Content-Length: 1000\r\n\r\n<p>partial</p>", Ending::Hold);
        QByteArray url = server.url("/a");
        EXPECT_FALSE(HttpGet(ctx, url, {}).ok);
    }
    // The watchdog, well before that limit.
    base.readtimeout = 3;
    QTimer timer;
    // The tick runs from the event loop while HttpGet waits, every 50 ms with the 3 second limit,
    // so the timer is started before the request.
    QObject::connect(&timer, &QTimer::timeout, [&] { RequestWatchdogTick(run, base.readtimeout); });
    timer.start(50);
    RawServer server(kHead + "Transfer-Encoding: chunked\r\n\r\nE\r\n<p>partial</p>\r\n", Ending::Hold);
    QByteArray url = server.url("/a");
    EXPECT_FALSE(HttpGet(ctx, url, {}).ok);
    timer.stop();
}

// Only the cut-off answers are used. A failed download must leave the proposed name unchanged and
// no file, partial or final, in the folder.
TEST_F(CutOffTest, ACutOffDownloadFailsAndLeavesNoFile)
{
    QTemporaryDir dir;
    for (const Answer& a : kAnswers) {
        if (a.page)
            continue;
        SCOPED_TRACE(a.what);
        RawServer server(a.bytes, a.ending);
        QByteArray url = server.url("/f.jpg");
        QString name = QStringLiteral("f");
        EXPECT_EQ(DownloadFile(ctx, url, {}, dir.path(), name, kNameProposedPlusExtension),
                  DownloadResult::Failed);
        EXPECT_EQ(name, QStringLiteral("f"));
    }
    const QStringList left = QDir(dir.path()).entryList(QDir::Files);
    EXPECT_TRUE(left.isEmpty()) << qPrintable(left.join(u','));
}

} // namespace
