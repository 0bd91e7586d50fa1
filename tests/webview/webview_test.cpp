/*
 * Tests the login dialog TFrm_webview and WebEngineUserAgent against a real web engine. LoginSite
 * serves three pages from a LoopbackServer: a start page, a login form, and a welcome page that
 * sets the cookies. runScript turns the engine's asynchronous script calls into blocking ones. The
 * login test follows the steps a user would take: it opens the pop-up link, submits the form,
 * polls the "get" button until the window's cookie text matches, then accepts the dialog.
 */
#include "config/frm_webview.h"
#include "config/webuseragent.h"
#include "support/loopbackserver.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>

using namespace mossgrove;
using test::HttpRequest;
using test::HttpResponse;
using test::LoopbackServer;

namespace {

// Bounds every wait in this file, and is also passed to WebEngineUserAgent as its timeout.
constexpr int kLoadTimeoutMs = 60000;

// A site whose login form opens in a pop-up; logging in sets an HTTP-only session
// cookie (which the page's own scripts cannot see) and a plain one.
class LoginSite
{
public:
    // A random 64-bit value in hex (for example 0x1f gives "1f"), so a match on the fetched cookie
    // proves it came from this run's server.
    LoginSite() : m_session(QByteArray::number(QRandomGenerator::global()->generate64(), 16))
    {
        m_server.fixture("/", "<html><body><a id='open' href='/login' target='_blank'>登录</a></body></html>",
                         "text/html; charset=utf-8");
        m_server.fixture("/login",
                         "<html><body><form id='form' method='post' action='/member/welcome'>"
                         "<input name='user' value='u'><input type='submit'></form></body></html>",
                         "text/html; charset=utf-8");
        // Copied into a local so the handler keeps its own value instead of reaching back into
        // this object.
        const QByteArray session = m_session;
        m_server.route("/member/welcome", [session](const HttpRequest&) {
            HttpResponse r;
            r.body = "<html><body><p id='hello'>welcome</p></body></html>";
            // Three cookies: sid is HttpOnly, lang is plain, and other is limited to /elsewhere,
            // so neither document.cookie nor the expected text on /member/welcome should include
            // it.
            r.addHeader("Set-Cookie", "sid=" + session + "; Path=/; HttpOnly");
            r.addHeader("Set-Cookie", "lang=zh; Path=/");
            r.addHeader("Set-Cookie", "other=1; Path=/elsewhere");
            return r;
        });
    }
    QString url(const QByteArray& path) const { return QString::fromLatin1(m_server.url(path)); }
    QByteArray session() const { return m_session; }
    bool ready() const { return m_server.ready(); }

private:
    LoopbackServer m_server;
    QByteArray m_session;
};

// Spins the event loop until the engine's callback fires. On timeout it records a failure and
// returns an invalid QVariant, so the caller's check fails instead of hanging.
QVariant runScript(QWebEnginePage* page, const QString& script)
{
    QVariant result;
    bool done = false;
    page->runJavaScript(script, [&](const QVariant& v) {
        result = v;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, kLoadTimeoutMs))
        ADD_FAILURE() << "script never answered: " << script.toStdString();
    return result;
}

} // namespace

TEST(LoginBrowser, APopUpLoginShowsInTheViewAndItsHttpOnlyCookieIsFetched)
{
    // main falls back to the offscreen platform when there is no display, and this test cannot run
    // there.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "the web engine needs a display: run under xvfb-run";
    LoginSite site;
    ASSERT_TRUE(site.ready());
    TFrm_webview window(site.url("/"));
    window.show();
    auto* get = window.findChild<QPushButton*>("Btn_get");
    QWebEngineView* web = window.view();
    // The get button being enabled is the test's sign that a page has finished loading.
    ASSERT_TRUE(QTest::qWaitFor([&] { return get->isEnabled(); }, kLoadTimeoutMs))
        << "start page never loaded";
    EXPECT_EQ(window.findChild<QLineEdit*>("eurl")->text(), site.url("/"));

    // The link asks for a new window: the form opens in the same view instead.
    runScript(web->page(), QStringLiteral("document.getElementById('open').click()"));
    // Checking the path alone could pass before the load ends, so the enabled button is checked as
    // well.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return web->url().path() == QLatin1String("/login") && get->isEnabled(); }, kLoadTimeoutMs));
    EXPECT_EQ(runScript(web->page(), QStringLiteral("document.forms.length")).toInt(), 1);

    runScript(web->page(), QStringLiteral("document.getElementById('form').submit()"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return web->url().path() == QLatin1String("/member/welcome") && get->isEnabled(); },
        kLoadTimeoutMs));
    // The page itself cannot read the session cookie.
    EXPECT_EQ(runScript(web->page(), QStringLiteral("document.cookie")).toString(),
              QStringLiteral("lang=zh"));

    // Expected order: sid, then lang, joined by "; ".
    const QString expected =
        QStringLiteral("sid=") + QString::fromLatin1(site.session()) + QStringLiteral("; lang=zh");
    // The store reports cookies a moment after the page that set them.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The click happens inside the poll, so each retry fetches the store again until the
            // late cookies show up.
            QTest::mouseClick(get, Qt::LeftButton);
            return window.cookieText() == expected;
        },
        kLoadTimeoutMs))
        << window.cookieText().toStdString();
    const QWidget* panel = window.findChild<QWidget*>("SizePan");
    EXPECT_TRUE(panel->isVisible());
    EXPECT_GT(web->width(), panel->width()); // the page stays in view beside the panel
    EXPECT_EQ(window.findChild<QPlainTextEdit*>("Cookieview")->toPlainText(), expected);

    QTest::mouseClick(window.findChild<QPushButton*>("btn_ok"), Qt::LeftButton);
    // Accepting must keep the fetched text available through cookieText.
    EXPECT_EQ(window.result(), QDialog::Accepted);
    EXPECT_EQ(window.cookieText(), expected);
}

TEST(WebEngineUserAgent, TheEnginesOwnUserAgentIsReported)
{
    const QString agent = WebEngineUserAgent(kLoadTimeoutMs);
    EXPECT_TRUE(agent.startsWith(QStringLiteral("Mozilla/5.0"))) << agent.toStdString();
}
