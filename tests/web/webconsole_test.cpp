/*
 * Drives the web console through the test client and checks its answers against the controller,
 * view and plan store that the console shares with the test. The areas covered are plan ticks, the
 * start and stop buttons, the event stream of log lines, authorisation by session header, origin,
 * referer and host, password login throttling, and the work list's handling of harvested text.
 * Most tests call startConsole() and then openSession() before using the API. Two plain tests
 * check the log sink's line cap and listen-address parsing on their own.
 */
#include "consolefixture.h"
#include "storage/lockpassword.h"
#include "web/weboptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace mossgrove;
using namespace mossgrove::test;

namespace {

// Finds a plan by id in the state JSON, where the top-level "plans" array holds groups that each
// carry their own "plans" array; the first match across all groups wins.
QJsonObject findPlan(const QJsonObject& state, const QString& id)
{
    for (const QJsonValue& group : state.value(QStringLiteral("plans")).toArray()) {
        for (const QJsonValue& plan : group.toObject().value(QStringLiteral("plans")).toArray()) {
            if (plan.toObject().value(QStringLiteral("id")).toString() == id)
                return plan.toObject();
        }
    }
    // No group holds the id: an empty object comes back, so later value() lookups give an empty
    // string or false instead of failing.
    return {};
}

} // namespace

// A plan whose publish rule is unset is refused with 409 and a warning, and stays unticked in the
// store. A valid plan ticks with 200 and the next state shows it. An id that matches no plan gets
// 404.
TEST_F(WebConsoleTest, PlanTreeAndTicksWithTheWindowsChecks)
{
    startConsole();
    ASSERT_TRUE(client->openSession());
    QJsonObject state = client->get(QStringLiteral("/api/state")).json;
    EXPECT_EQ(findPlan(state, good).value(QStringLiteral("name")).toString(), QStringLiteral("good"));
    // Confirms that broken starts unticked, so the 409 below is a refusal and not a change that
    // did nothing.
    EXPECT_FALSE(findPlan(state, broken).value(QStringLiteral("checked")).toBool());

    const Answer refused = client->post(QStringLiteral("/api/plan"),
                                        {{QStringLiteral("id"), broken}, {QStringLiteral("checked"), true}});
    EXPECT_EQ(refused.status, 409);
    EXPECT_EQ(refused.json.value(QStringLiteral("error")).toString(),
              QStringLiteral("警告：方案（broken）的“发布规则”未设置，请修改！"));
    // The refusal must also leave the underlying store untouched, not only the reply.
    EXPECT_FALSE(inner.isPlanChecked(broken));

    const Answer ticked = client->post(QStringLiteral("/api/plan"),
                                       {{QStringLiteral("id"), good}, {QStringLiteral("checked"), true}});
    EXPECT_EQ(ticked.status, 200);
    EXPECT_TRUE(inner.isPlanChecked(good));
    // Reads the state again rather than trusting the 200, which proves the tick reaches what the
    // page is served.
    state = client->get(QStringLiteral("/api/state")).json;
    EXPECT_TRUE(findPlan(state, good).value(QStringLiteral("checked")).toBool());

    // Id 999 matches no plan in the store, so the answer is 404 rather than the 409 given to a
    // plan that exists but fails its checks.
    EXPECT_EQ(client
                  ->post(QStringLiteral("/api/plan"),
                         {{QStringLiteral("id"), QStringLiteral("999")}, {QStringLiteral("checked"), true}})
                  .status,
              404);
}

TEST_F(WebConsoleTest, StartAndStopDriveTheRunAsTheWindowsButtons)
{
    // Adds one list row for good and ticks that plan before the console starts, so pressing start
    // over HTTP has work to run.
    folder.insert(QStringLiteral("list"), {{QStringLiteral("planid"), good.toInt()},
                                           {QStringLiteral("title"), QStringLiteral("t")},
                                           {QStringLiteral("link"), QStringLiteral("http://s/t")}});
    inner.checked[good] = true;
    startConsole();
    ASSERT_TRUE(client->openSession());

    EXPECT_EQ(client->post(QStringLiteral("/api/button/start")).status, 200);
    // Waits with settle() before reading the controller, whose state the checks below expect to
    // reflect the press.
    settle();
    EXPECT_TRUE(controller->state().autoMode);
    EXPECT_EQ(controller->state().currentPlanId, good);
    // Four button states: while running only the fourth is enabled, and after stop the pattern is
    // reversed.
    EXPECT_EQ(inner.buttons, (ButtonStates{false, false, false, true}));
    const QJsonObject buttons =
        client->get(QStringLiteral("/api/state")).json.value(QStringLiteral("buttons")).toObject();
    EXPECT_FALSE(buttons.value(QStringLiteral("start")).toBool());
    EXPECT_TRUE(buttons.value(QStringLiteral("stop")).toBool());
    // A button the window shows disabled cannot be pressed here either.
    EXPECT_EQ(client->post(QStringLiteral("/api/button/list")).status, 409);
    // A second start is refused with 409 as well, so a repeated request cannot launch a second
    // run.
    EXPECT_EQ(client->post(QStringLiteral("/api/button/start")).status, 409);

    EXPECT_EQ(client->post(QStringLiteral("/api/button/stop")).status, 200);
    settle();
    EXPECT_FALSE(controller->state().autoMode);
    // Stopping clears autoMode and sets the stop flag, and a second stop is refused just as a
    // second start was.
    EXPECT_TRUE(controller->state().stop);
    EXPECT_EQ(inner.buttons, (ButtonStates{true, true, true, false}));
    EXPECT_EQ(client->post(QStringLiteral("/api/button/stop")).status, 409);
}

// The stream sends a reset first, then the lines already logged, then each new line live with its
// colour. Clearing the code panes arrives as an entry that carries the x key.
TEST_F(WebConsoleTest, EventStreamDeliversLinesInOrderWithTheirColours)
{
    startConsole();
    ASSERT_TRUE(client->openSession());
    // Logged before the stream opens, so this line can only arrive in the snapshot, not as a live
    // event.
    LogLine(Pane::Info, QStringLiteral("执行：已有的一行"));
    struct Seen
    {
        int pane;
        QString text;
        QString colour;
        bool clear;
    };
    std::vector<Seen> seen;
    qint64 lastSeq = 0;
    bool ordered = true, reset = false, logged = false;
    // The callback returns true once the red final line has been seen; done records whether the
    // stream got that far.
    const bool done = client->readEvents([&](const QByteArray& name, const QByteArray& data) {
        if (name == "reset")
            reset = true;
        if (name != "log")
            return false;
        // Each log event is a JSON array of entries: s is the sequence number, p the pane, t the
        // text, c the colour, and the presence of x marks a clear.
        for (const QJsonValue& v : QJsonDocument::fromJson(data).array()) {
            const QJsonObject o = v.toObject();
            const qint64 seq = o.value(QStringLiteral("s")).toInteger();
            // Sequence numbers must rise strictly across every event, snapshot included, so no
            // line is repeated or reordered.
            ordered = ordered && seq > lastSeq;
            lastSeq = seq;
            seen.push_back({o.value(QStringLiteral("p")).toInt(), o.value(QStringLiteral("t")).toString(),
                            o.value(QStringLiteral("c")).toString(), o.contains(QStringLiteral("x"))});
        }
        // The first log event is the snapshot. The new lines are written only after it, so they
        // can reach the page only live.
        if (!logged) {
            // The snapshot is in; now the run writes while the page listens.
            logged = true;
            LogLine(Pane::Info, QStringLiteral("执行：采集目录开始"), LogColour::Blue);
            // The leading CRLF splits into an empty line and the status text, which is why the
            // expected list has a bare #000000 entry between them.
            LogLine(Pane::Info, QStringLiteral("\r\n状态：等待下一个操作……"));
            LogLine(Pane::Code, QStringLiteral("<html>"));
            // Clearing after the <html> line checks that the clear is delivered in order with the
            // code pane's own lines.
            view.clearCodePanes();
            LogLine(Pane::Info, QStringLiteral("错误：最后一行"), LogColour::Red);
            return false;
        }
        return !seen.empty() && seen.back().text == QStringLiteral("错误：最后一行");
    });
    ASSERT_TRUE(done);
    EXPECT_TRUE(reset);
    EXPECT_TRUE(ordered);
    std::vector<QString> info;
    for (const Seen& s : seen) {
        // Info lines (pane 0) are stored as colour followed by text, e.g. #0000ff followed by the
        // blue line, so one comparison checks both colour and text.
        if (s.pane == 0)
            info.push_back(s.colour + s.text);
    }
    const std::vector<QString> expected{
        QStringLiteral("#000000执行：已有的一行"), QStringLiteral("#0000ff执行：采集目录开始"),
        QStringLiteral("#000000"), QStringLiteral("#000000状态：等待下一个操作……"),
        QStringLiteral("#ff0000错误：最后一行")};
    EXPECT_EQ(info, expected);
    // The page source came before the code panes were cleared.
    std::vector<QString> code;
    for (const Seen& s : seen) {
        if (s.pane == 1)
            code.push_back(s.clear ? QStringLiteral("<clear>") : s.text);
    }
    EXPECT_EQ(code, (std::vector<QString>{QStringLiteral("<html>"), QStringLiteral("<clear>")}));
}

TEST(WebLogSink, KeepsTheLastLinesAsTheWindowDoes)
{
    WebLogSink sink;
    // Fills the Info pane with exactly kMaxLines lines. The count is already at the cap but not
    // past it, so the next append removes nothing.
    for (int i = 0; i < WebLogSink::kMaxLines; ++i)
        sink.line(Pane::Info, QStringLiteral("a"), LogColour::Black);
    sink.line(Pane::Info, QStringLiteral("b"), LogColour::Black);
    EXPECT_EQ(sink.lineCount(Pane::Info), 5001); // exactly 5,000 before the append: nothing goes

    WebLogSink other;
    other.line(Pane::Info, QStringLiteral("first\r\n"), LogColour::Black); // "first" and a blank line
    for (int i = 0; i < WebLogSink::kMaxLines - 1; ++i)
        other.line(Pane::Info, QStringLiteral("a"), LogColour::Black);
    // The first line counts as two lines (text and blank), plus kMaxLines - 1 lines of "a", giving
    // 5,001 before the red append.
    ASSERT_EQ(other.lineCount(Pane::Info), 5001);
    other.line(Pane::Info, QStringLiteral("last"), LogColour::Red);
    // One line goes from the top, then the blank line that now leads.
    EXPECT_EQ(other.lineCount(Pane::Info), 5000);
    // since(0) returns every kept line. "a" at the front shows that "first" and the blank line
    // were both dropped: 5,001 + 1 - 2 = 5,000.
    const auto lines = other.since(0);
    EXPECT_EQ(lines.front().text, QStringLiteral("a"));
    EXPECT_EQ(lines.back().text, QStringLiteral("last"));
    EXPECT_EQ(lines.back().colour, LogColour::Red);
}

// Before a session exists, every changing endpoint and every read endpoint answers 401. After one
// exists, only the session header authorises, and a request whose Origin, Referer or Host names
// anything but the console gets 403.
TEST_F(WebConsoleTest, ChangesNeedTheSessionHeaderFromTheConsolesOwnOrigin)
{
    startConsole();
    const QStringList changes{QStringLiteral("/api/plan"),           QStringLiteral("/api/button/start"),
                              QStringLiteral("/api/button/stop"),    QStringLiteral("/api/button/list"),
                              QStringLiteral("/api/button/article"), QStringLiteral("/api/pausetimer"),
                              QStringLiteral("/api/logout")};
    // One body carries the fields of every listed endpoint, so each post is well formed for its
    // target and any refusal comes from authorisation alone.
    const QJsonObject tick{
        {QStringLiteral("id"), good}, {QStringLiteral("checked"), true}, {QStringLiteral("on"), true}};
    const QByteArray port = QByteArray::number(console->url().port());
    for (const QString& path : changes)
        EXPECT_EQ(client->post(path, tick).status, 401) << path.toStdString();
    // Reads are gated too, including the event stream with a made-up ticket.
    for (const QString& path :
         {QStringLiteral("/api/state"), QStringLiteral("/api/worklist"), QStringLiteral("/api/ticket"),
          QStringLiteral("/api/events"), QStringLiteral("/api/events?ticket=00")})
        EXPECT_EQ(client->get(path).status, 401) << path.toStdString();

    ASSERT_TRUE(client->openSession());
    const QByteArray token = client->session;
    // The secret as a cookie, or a wrong secret, authorises nothing.
    struct Case
    {
        const char* what;
        QByteArray session, cookie, origin;
        int status;
    };
    const Case cases[] = {
        {"cookie only", "", "mgsession=" + token, "", 401},
        {"wrong secret", QByteArray(token.size(), '0'), "", "", 401},
        {"foreign origin", token, "", "http://attacker.example", 403},
        {"another port of this host", token, "", "http://127.0.0.1:1", 403},
        {"opaque origin", token, "", "null", 403},
    };
    for (const Case& c : cases) {
        client->session = c.session;
        client->cookie = c.cookie;
        client->origin = c.origin;
        for (const QString& path : changes)
            EXPECT_EQ(client->post(path, tick).status, c.status) << c.what << " " << path.toStdString();
    }
    // After all the refused posts none of their effects may show: the plan is unticked, no run has
    // started and the timer is not paused.
    settle();
    EXPECT_FALSE(inner.isPlanChecked(good));
    EXPECT_FALSE(controller->state().autoMode);
    EXPECT_FALSE(view.timerPaused());

    // A browser that sends no origin still names the page it came from.
    WebClient referred(console->url());
    referred.session = token;
    QNetworkAccessManager nam;
    // A hand-built request with a valid session header and no Origin, only a foreign Referer; the
    // console must answer 403.
    QNetworkRequest r(console->url().resolved(QUrl(QStringLiteral("/api/pausetimer"))));
    r.setRawHeader("X-Mossgrove-Session", token);
    r.setRawHeader("Referer", "http://attacker.example/page");
    r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    QNetworkReply* reply = nam.post(r, QByteArray(R"({"on":true})"));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Runs a local event loop until the reply finishes, because the post is asynchronous.
    loop.exec();
    EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 403);
    delete reply;
    EXPECT_FALSE(view.timerPaused());

    // Without a password only names of this machine are served, so a foreign name that
    // was pointed at 127.0.0.1 reaches nothing.
    client->session = token;
    client->cookie.clear();
    client->origin.clear();
    // The Host header names another host on the console's own port. Without a configured password
    // this gets 403 even with a valid session.
    client->host = "attacker.example:" + port;
    EXPECT_EQ(client->get(QStringLiteral("/api/session")).status, 403);
    EXPECT_EQ(client->post(QStringLiteral("/api/pausetimer"), tick).status, 403);
    // localhost is served when Host and Origin both name it, and the pause then takes effect.
    client->host = "localhost:" + port;
    client->origin = "http://localhost:" + port;
    EXPECT_EQ(client->post(QStringLiteral("/api/pausetimer"), tick).status, 200);
    EXPECT_TRUE(view.timerPaused());
}

TEST_F(WebConsoleTest, AnotherAddressNeedsAPassword)
{
    WebConsoleConfig open;
    open.address = QHostAddress(QStringLiteral("0.0.0.0"));
    WebConsole refused(*controller, view, folder.db(), settings, open);
    QString error;
    EXPECT_FALSE(refused.start(&error));
    EXPECT_TRUE(error.contains(QStringLiteral("必须设置密码"))) << error.toStdString();
    EXPECT_FALSE(refused.listening());
}

// A wrong password is answered 403 only after at least 450 ms. The right password tried at once
// afterwards gets 429 without being checked. After waiting more than a second, login succeeds and
// the session works.
TEST_F(WebConsoleTest, PasswordLoginIsSlowedAfterAFailure)
{
    WebConsoleConfig config;
    config.passwordHash = HashLockPassword(QStringLiteral("s3cret"));
    startConsole(config);
    // With a password configured, even opening a session needs a login first.
    EXPECT_EQ(client->get(QStringLiteral("/api/session")).status, 401);
    EXPECT_EQ(client->get(QStringLiteral("/api/state")).status, 401);

    QElapsedTimer timer;
    timer.start();
    Answer answer;
    EXPECT_FALSE(client->login(QStringLiteral("guess"), &answer));
    EXPECT_EQ(answer.status, 403);
    EXPECT_GE(timer.elapsed(), 450);
    // Right at once after a failure: refused without being checked.
    EXPECT_FALSE(client->login(QStringLiteral("s3cret"), &answer));
    EXPECT_EQ(answer.status, 429);

    QElapsedTimer wait;
    wait.start();
    // Keeps processing events for 1,100 ms so the console goes on serving while the test waits out
    // the back-off.
    while (wait.elapsed() < 1100)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(client->login(QStringLiteral("s3cret"), &answer)) << answer.status;
    EXPECT_EQ(client->get(QStringLiteral("/api/state")).status, 200);
    EXPECT_EQ(client
                  ->post(QStringLiteral("/api/plan"),
                         {{QStringLiteral("id"), good}, {QStringLiteral("checked"), true}})
                  .status,
              200);
}

// Harvested titles come back word for word as JSON text. A javascript: link comes back empty while
// an http link with a query is kept. The page itself is static and never carries harvested text.
TEST_F(WebConsoleTest, WorkListKeepsHarvestedTextAsTextAndOnlyWebLinks)
{
    const QString title = QStringLiteral("<script>alert(\"x\")</script>\" 标题");
    folder.insert(QStringLiteral("list"), {{QStringLiteral("planid"), good.toInt()},
                                           {QStringLiteral("title"), title},
                                           {QStringLiteral("link"), QStringLiteral("javascript:alert(1)")}});
    folder.insert(QStringLiteral("list"), {{QStringLiteral("planid"), good.toInt()},
                                           {QStringLiteral("title"), QStringLiteral("second")},
                                           {QStringLiteral("link"), QStringLiteral("http://s/a?b=1")}});
    // Points the controller at good so the work list served is that plan's two rows.
    controller->state().currentPlanId = good;
    startConsole();
    ASSERT_TRUE(client->openSession());
    const QJsonObject list = client->get(QStringLiteral("/api/worklist")).json;
    EXPECT_EQ(list.value(QStringLiteral("total")).toInt(), 2);
    const QJsonArray rows = list.value(QStringLiteral("rows")).toArray();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].toObject().value(QStringLiteral("title")).toString(), title);
    // A link with a non-web scheme is served as an empty string rather than escaped.
    EXPECT_EQ(rows[0].toObject().value(QStringLiteral("link")).toString(), QString());
    EXPECT_EQ(rows[1].toObject().value(QStringLiteral("link")).toString(), QStringLiteral("http://s/a?b=1"));
    // The page is static: no harvested text is ever part of it.
    const Answer page = client->get(QStringLiteral("/"));
    EXPECT_EQ(page.status, 200);
    EXPECT_FALSE(page.body.contains("<script>alert"));
}

TEST(WebOptions, ListenAddresses)
{
    struct Case
    {
        const char* text;
        bool ok;
        const char* address;
        quint16 port;
    };
    const Case cases[] = {
        {"8080", true, "127.0.0.1", 8080},
        {"127.0.0.1:8080", true, "127.0.0.1", 8080},
        {"0.0.0.0:80", true, "0.0.0.0", 80},
        {"[::1]:8080", true, "::1", 8080},
        {"localhost:9000", true, "127.0.0.1", 9000},
        {"::1:8080", false, "", 0},
        {"host.example:80", false, "", 0},
        {"70000", false, "", 0},
        {"127.0.0.1:", false, "", 0},
        {"abc", false, "", 0},
    };
    for (const Case& c : cases) {
        QHostAddress address;
        quint16 port = 0;
        EXPECT_EQ(ParseListenAddress(QString::fromLatin1(c.text), &address, &port), c.ok) << c.text;
        // Address and port are compared only when parsing succeeds; on failure their values are
        // not checked.
        if (c.ok) {
            EXPECT_EQ(address, QHostAddress(QString::fromLatin1(c.address))) << c.text;
            EXPECT_EQ(port, c.port) << c.text;
        }
    }
}
