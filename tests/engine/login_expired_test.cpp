// A source whose session has ended serves its login form in place of the article: the
// article must fail (nothing published) and the work log must point at the cookies.

#include "collect_harness.h"
#include "engine/publish/publishsteps.h"
#include "publish_forwarding.h"

#include <QSqlQuery>
#include <gtest/gtest.h>
#include <mutex>

using namespace mossgrove;
using namespace mossgrove::test;

namespace {

const QString kLoginPageNote = QStringLiteral("警告：采集到的页面是登录页面（含密码输入框）");
const QString kCollectionHint = QStringLiteral(
    "提示：采集规则使用了登录Cookies，登录可能已过期，请在 采集配置 → 登录设置 中重新获取登录Cookies");

// A login form; with a heading that the rule's title item takes for a title, so that only
// the blank body can stop it.
QByteArray loginPage(bool withHeading)
{
    return QByteArray("<html><body>") + (withHeading ? "<h1>花园会员登录</h1>" : "") +
           "<form action=\"/login\" method=\"post\"><input name=\"user\">"
           "<input type=\"password\" name=\"pwd\"><input type=\"submit\"></form></body></html>";
}

} // namespace

TEST(LoginExpired, LoginPageInPlaceOfAnArticleIsNeverPublished)
{
    struct Case
    {
        const char* what;
        bool cookies;
        bool heading;
        const char* failure; // the line that fails the article
        int errflag;
    };
    const Case cases[] = {
        {"blank title, with cookies", true, false, "状态：标题无内容", 3},
        {"blank body, with cookies", true, true, "状态：正文无内容", 6},
        {"blank title, no cookies", false, false, "状态：标题无内容", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineHarness h;
        LoopbackServer target;
        std::mutex lock;
        QList<QByteArray> posts;
        // The target answers with its success marker whatever it gets, as the real one did.
        target.route("/post", [&](const HttpRequest& r) {
            std::lock_guard g(lock);
            posts << r.body;
            return HttpResponse{200, "1", "text/html", {}};
        });
        h.server.fixture("/login", loginPage(c.heading), "text/html; charset=utf-8");
        h.server.fixture("/art/expired.htm",
                         HttpResponse{302, "moved", "text/html", {{"Location", "/login"}}});
        const QString planId = h.addPlan();
        // The body item may be empty as far as the rule goes: only the blank body rule stops it.
        h.folder.exec(QStringLiteral("UPDATE rule_c SET lgcookies='%1', userparaflag='%2' WHERE id=%3")
                          .arg(c.cookies ? QStringLiteral("sid=ended") : QString(),
                               QStringLiteral("<@标题@>0,0,0,,0,,0,1,0,0<@/标题@>\r\n"
                                              "<@正文@>0,0,0,,0,,1,1,0,0<@/正文@>"))
                          .arg(h.ids.cj));
        h.folder.exec(QStringLiteral("UPDATE rule_post SET URLpost='%1', Len_t_s=0, Len_c_s=0 WHERE id=%2")
                          .arg(QString::fromLatin1(target.url("/post")))
                          .arg(h.ids.post));

        ForwardingPublishing forward;
        RunState run;
        RunController controller(h.folder.db(), h.settings, run, h.view, h.view, h.clock, h.forward, forward);
        EngineContext ctx{h.folder.db(), h.settings, controller.state(), h.clock, h.folder.path()};
        EngineCollectionSteps collection(ctx);
        EnginePublishingSteps publishing(ctx);
        h.forward.target = &collection;
        forward.target = &publishing;

        const int id =
            h.folder.insert(QStringLiteral("list"),
                            {{QStringLiteral("planid"), planId.toInt()},
                             {QStringLiteral("title"), QStringLiteral("花园里的苔藓")},
                             {QStringLiteral("link"), QString::fromUtf8(h.site.url("/art/expired.htm"))}});
        controller.state().currentPlanId = planId;
        EXPECT_FALSE(controller.ProcessArticle(QString::number(id)));

        QSqlQuery q(h.folder.db());
        q.exec(QStringLiteral("SELECT errflag, postflag FROM list WHERE id=%1").arg(id));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toInt(), c.errflag);
        EXPECT_FALSE(ReadBool(q.value(1)));
        {
            std::lock_guard g(lock);
            EXPECT_TRUE(posts.isEmpty());
        }
        EXPECT_TRUE(h.log.contains(QString::fromUtf8(c.failure), LogColour::Red));
        EXPECT_EQ(h.log.contains(kLoginPageNote, LogColour::Red), c.cookies);
        int hints = 0;
        for (const auto& line : h.log.lines)
            hints += line.text == kCollectionHint ? 1 : 0;
        EXPECT_EQ(hints, c.cookies ? 1 : 0); // once per article, however many signs there are
    }
}

// The list page itself comes back as the login form: its list area is empty.
TEST(LoginExpired, EmptyListAreaHintsAtTheCookies)
{
    for (const bool cookies : {true, false}) {
        EngineHarness h;
        h.server.fixture("/login", loginPage(false), "text/html; charset=utf-8");
        h.addPlan();
        h.folder.exec(QStringLiteral("UPDATE rule_c SET Urllist='%1', lgcookies='%2' WHERE id=%3")
                          .arg(QString::fromUtf8(h.site.url("/login")))
                          .arg(cookies ? QStringLiteral("sid=ended") : QString())
                          .arg(h.ids.cj));
        h.controller->ManualListStage();
        EXPECT_TRUE(
            h.log.contains(QStringLiteral("错误：列表区域分析无结果，请检查列表区域规则！"), LogColour::Red));
        EXPECT_EQ(h.log.contains(kCollectionHint, LogColour::Green), cookies) << cookies;
    }
}
