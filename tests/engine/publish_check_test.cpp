/*
 * Drives CheckDuplicate against a loopback check URL that records each request's target and body
 * and answers from a queue. Each test sets the article's post rules and calls the step. It then
 * reads the recorded requests under the same mutex the server thread takes, and checks errflag and
 * the coloured work-log lines.
 */
#include "engine/publish/publishsteps.h"
#include "run/fakes.h"
#include "support/loopbackserver.h"
#include "support/testdb.h"

#include <atomic>
#include <gtest/gtest.h>
#include <mutex>

using namespace mossgrove;
using namespace mossgrove::test;

namespace {

class DuplicateCheckTest : public ::testing::Test
{
protected:
    DuplicateCheckTest()
    {
        server.route("/chk", [this](const HttpRequest& r) {
            std::lock_guard g(lock);
            targets << r.target;
            bodies << r.body;
            // Once the queued answers run out every request is answered with 0, which the first
            // test expects to pass as no duplicate.
            const QByteArray answer = answers.isEmpty() ? QByteArray("0") : answers.takeFirst();
            return HttpResponse{200, answer, "text/html", {}};
        });
        settings.base.trymax = 2;
        run.BeginRun();
        file.title = QStringLiteral("标题abc");
        // The template holds an escaped ampersand and a bare flag. The expected requests show the
        // ampersand unescaped, the flag kept in the query and reduced to an empty field in the
        // body.
        file.post.URLchk = QString::fromLatin1(server.url("/chk?t=<%title%>&amp;x=1&flag"));
        file.post.Len_t_l = 200;
    }

    TestFolder folder;
    ProgramSettings settings;
    RunState run;
    FakeClock clock;
    RecordingLog log;
    // ctx is built from members declared above it and steps from ctx, and members are initialised
    // in declaration order, so that order has to stay.
    EngineContext ctx{folder.db(), settings, run, clock, folder.path()};
    EnginePublishingSteps steps{ctx};
    LoopbackServer server;
    std::mutex lock;
    QList<QByteArray> answers, targets, bodies;
    TRDataFile file;
};

} // namespace

TEST_F(DuplicateCheckTest, QueryAndBodyCarryTheEncodedTitle)
{
    file.post.codepage = 1;
    EXPECT_TRUE(steps.CheckDuplicate(file));
    std::lock_guard g(lock);
    ASSERT_EQ(targets.size(), 1);
    EXPECT_EQ(targets.first(), QByteArray("/chk?t=%e6%a0%87%e9%a2%98abc&x=1&flag"));
    EXPECT_EQ(bodies.first(), QByteArray("t=%e6%a0%87%e9%a2%98abc&x=1&"));
    EXPECT_TRUE(log.contains(QStringLiteral("状态：文章没有重复"), LogColour::Black));
}

TEST_F(DuplicateCheckTest, CutTitleAndLengthFailures)
{
    file.post.iscut = true;
    file.post.Len_t_l = 3;
    EXPECT_TRUE(steps.CheckDuplicate(file));
    {
        std::lock_guard g(lock);
        // With cutting on and a limit of 3, the query carries only the first three characters, in
        // the default code page's bytes rather than UTF-8.
        EXPECT_TRUE(targets.last().startsWith("/chk?t=%b1%ea%cc%e2a&")) << targets.last().toStdString();
    }
    EXPECT_EQ(file.title, QStringLiteral("标题abc")); // the stored title is not cut

    file.post.Len_t_s = 10;
    // A minimum of 10 rejects the five-character title with code 3, and a title of only blanks
    // fails the same way.
    EXPECT_FALSE(steps.CheckDuplicate(file));
    EXPECT_EQ(file.errflag, 3);
    EXPECT_TRUE(log.contains(QStringLiteral("状态：标题字数小于发布设置"), LogColour::Red));
    file.title = QStringLiteral("  ");
    file.errflag = 0;
    EXPECT_FALSE(steps.CheckDuplicate(file));
    EXPECT_EQ(file.errflag, 3);
    EXPECT_TRUE(log.contains(QStringLiteral("状态：标题无内容"), LogColour::Red));
}

TEST_F(DuplicateCheckTest, RetriesHijackRoundsAndUnanswerableUrls)
{
    answers = {"", "hijacked page", "??1"};
    settings.base.Trojancode = QStringLiteral("HIJACKED");
    EXPECT_FALSE(steps.CheckDuplicate(file));
    EXPECT_EQ(file.errflag, 1);
    EXPECT_TRUE(log.contains(QStringLiteral("执行：重试检查文章重复"), LogColour::Green));
    {
        std::lock_guard g(lock);
        EXPECT_EQ(targets.size(), 3);
    }

    // Without parameters there is nothing to send: no request goes out, and the work log
    // says so rather than blaming the check URL's answer.
    for (const char* path : {"/chk/<%title%>", "/chk?flag"}) {
        file.post.URLchk = QString::fromLatin1(server.url(path));
        file.errflag = 0;
        EXPECT_FALSE(steps.CheckDuplicate(file)) << path;
        EXPECT_EQ(file.errflag, 4) << path;
    }
    EXPECT_TRUE(log.contains(QStringLiteral("状态：检查网址没有参数，检查请求内容为空，未发送检查请求"),
                             LogColour::Red));
    EXPECT_FALSE(log.contains(QStringLiteral("状态：访问检查网址无返回值"), LogColour::Red));
    {
        std::lock_guard g(lock);
        EXPECT_EQ(targets.size(), 3);
    }

    // A stopped run returns at once and leaves the code alone.
    file.post.URLchk = QString::fromLatin1(server.url("/chk?t=<%title%>"));
    file.errflag = 0;
    run.stop = true;
    EXPECT_FALSE(steps.CheckDuplicate(file));
    EXPECT_EQ(file.errflag, 0);
}
