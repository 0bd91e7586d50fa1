/*
 * Tests the translation helpers. It covers answer extraction from Google-style JSON arrays and
 * Youdao-style text, and the tables that map a language index to each service's mode code. It also
 * checks local simplified/traditional conversion and full Translate calls against a LoopbackServer
 * on the local machine. The web test reuses one RunState, NetworkContext and TRDataPost across its
 * calls, so their order matters. A route fails once to force a retry, and later calls change
 * transmod, codepage and TransLang on the same post.
 */
#include "base/records.h"
#include "engine/publish/translate.h"
#include "rules/codepage.h"
#include "run/fakes.h"
#include "support/loopbackserver.h"

#include <QUrlQuery>
#include <gtest/gtest.h>
#include <mutex>

using namespace mossgrove;
using namespace mossgrove::test;

TEST(TranslationAnswers, GoogleAndYoudaoExtraction)
{
    EXPECT_EQ(ExtractGoogleAnswer(
                  QStringLiteral(R"([[["Hello ","你好",""],["world\n\u4e2d #-0-#","世界"]],,"zh"])")),
              QStringLiteral("Hello world\n中 "));
    // Escaped quotes lose their backslash, an escaped backslash followed by n stays as a literal
    // backslash-n, and the space after the slash is dropped.
    EXPECT_EQ(ExtractGoogleAnswer(QStringLiteral(R"([["a \"q\" \\n / b","x"]])")),
              QStringLiteral("a \"q\" \\n /b"));

    // The default rule ends with the content group: everything after "result=".
    EXPECT_EQ(ExtractYoudaoAnswer(QStringLiteral("errorCode=0\r\nresult=Fish &amp; chips < b > x = y"), {}),
              QStringLiteral("Fish & chips <b> x=y"));
    // A custom rule with the <%content%> placeholder takes the text between the surrounding tags,
    // and the marker is removed here as well.
    EXPECT_EQ(ExtractYoudaoAnswer(QStringLiteral("<r>one#-0-#two</r>"), QStringLiteral("<r><%content%></r>")),
              QStringLiteral("onetwo"));
}

TEST(TranslationModes, TablesOfEachService)
{
    // Index 3 has a Google mode and index 8 has none, so it gives an empty array; the Youdao table
    // below works the same way with its own indices.
    EXPECT_EQ(GoogleMode(3), QByteArray("en2zhtw"));
    EXPECT_EQ(GoogleMode(8), QByteArray());
    EXPECT_EQ(YoudaoMode(11), QByteArray("FR2ZH_CN"));
    EXPECT_EQ(YoudaoMode(4), QByteArray());
}

TEST(Translation, LocalConversionNeedsNoNetwork)
{
    RunState run;
    TRDATABASE base;
    NetworkContext ctx{run, base};
    TRDataPost post;
    // transmod 2 converts locally without any request: TransLang 1 turns simplified into
    // traditional (trimming the outer spaces), and 2 turns it back.
    post.transmod = 2;
    post.TransLang = 1;
    EXPECT_EQ(Translate(ctx, post, 30, {}, QStringLiteral(" 汉字简体 ")), QStringLiteral("漢字簡體"));
    post.TransLang = 2;
    EXPECT_EQ(Translate(ctx, post, 30, {}, QStringLiteral("漢字")), QStringLiteral("汉字"));
}

TEST(Translation, WebServicesThroughLoopbackStandIns)
{
    LoopbackServer service;
    std::mutex lock;
    QList<QByteArray> bodies;
    int failuresLeft = 1;
    // The first request gets status 500 and later ones get a result line, so with base.trymax at 2
    // the answer comes from the second try. Bodies are appended under the mutex and read under it
    // below.
    service.route("/translate", [&](const HttpRequest& r) {
        std::lock_guard g(lock);
        bodies << r.body;
        if (failuresLeft-- > 0)
            return HttpResponse{500, "", "text/plain", {}};
        return HttpResponse{200, "errorCode=0\nresult=Chinese characters", "text/plain", {}};
    });
    service.route("/translate_a/t", [&](const HttpRequest& r) {
        std::lock_guard g(lock);
        bodies << r.body;
        return HttpResponse{200, "[[\"x\",\"\"]]", "text/plain", {}};
    });
    // Both host entries lead to this server, so each service's path reaches one of the routes; the
    // list is emptied at the end for the tests that follow.
    TranslationServiceHosts() = {service.url(""), service.url("/")};
    RecordingLog log;
    RunState run;
    run.BeginRun();
    TRDATABASE base;
    base.trymax = 2;
    NetworkContext ctx{run, base};
    TRDataPost post;
    post.transmod = 1;
    post.TransLang = 1;
    post.codepage = 4;
    // With a Big5 target the text's bytes are read as Big5 before they go out as UTF-8.
    const QString big5Text = ToWide(QByteArray("\xBA\x7E\xA6\x72"));
    // The body shows TransLang 1 mapped to Youdao's ZH_CN2EN and the converted text sent
    // percent-encoded as UTF-8 in the i field.
    EXPECT_EQ(Translate(ctx, post, 0, {}, big5Text), QStringLiteral("Chinese characters"));
    // The failed first attempt must leave this green line in the log before the retry succeeds.
    EXPECT_TRUE(log.contains(QStringLiteral("状态：访问翻译系统失败，尝试重新访问"), LogColour::Green));
    {
        std::lock_guard g(lock);
        // Two bodies are expected: the failed attempt and the retry.
        ASSERT_EQ(bodies.size(), 2);
        EXPECT_EQ(
            bodies.last(),
            QByteArray("type=ZH_CN2EN&doctype=text&keyfrom=mossgrove&xmlVersion=1.1&i=%e6%bc%a2%e5%ad%97&"));
    }

    // transmod 0 takes the Google route; TransLang 6 gives the zh-CN|ja pair, and the space in the
    // text goes out as '+'.
    post.transmod = 0;
    post.codepage = 0;
    post.TransLang = 6;
    EXPECT_EQ(Translate(ctx, post, 0, {}, QStringLiteral("中 文")), QStringLiteral("x"));
    {
        std::lock_guard g(lock);
        EXPECT_EQ(bodies.last(),
                  QByteArray("client=t&langpair=zh-CN%7cja&tl=ja&sl=zh-CN&q=%e4%b8%ad+%e6%96%87&hl=zh-CN&"
                             "ie=UTF-8&oe=UTF-8&"));
    }
    // A pair the service does not offer leaves the text alone; a stop gives nothing.
    post.TransLang = 9;
    // TransLang 9 has no mode for this service, so the input is returned unchanged.
    EXPECT_EQ(Translate(ctx, post, 0, {}, QStringLiteral("t")), QStringLiteral("t"));
    post.TransLang = 1;
    // Once run.stop is set, Translate returns an empty string.
    run.stop = true;
    EXPECT_EQ(Translate(ctx, post, 0, {}, QStringLiteral("t")), QString());
    TranslationServiceHosts() = {};
}
