// The rule wizard's page on the real web engine: outlines where the wizard says, clicks
// come back to C++ and never navigate.
#include "config/wizardwebcanvas.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <gtest/gtest.h>
#include <memory>

using namespace mossgrove::wizard;

namespace {

constexpr int kTimeoutMs = 60000;
const QString kBase = QStringLiteral("http://127.0.0.1:9/news/list.htm");

// Runs a script where the canvas's own script runs (the page's scripts are off).
QVariant run(WebPageCanvas& canvas, const QString& script)
{
    QVariant result;
    bool done = false;
    canvas.view()->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant& v) {
        result = v;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, kTimeoutMs))
        ADD_FAILURE() << "script never answered: " << script.toStdString();
    return result;
}

QString classes(WebPageCanvas& canvas, const char* id)
{
    return run(canvas, QStringLiteral("document.getElementById('%1').className").arg(QLatin1String(id)))
        .toString();
}

class WizardCanvasTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "the web engine needs a display: run under xvfb-run";
        m_canvas = std::make_unique<WebPageCanvas>();
        m_canvas->resize(800, 600);
        m_canvas->show();
    }
    WebPageCanvas& canvas() { return *m_canvas; }
    void show(const QString& html)
    {
        canvas().showPage(html, kBase);
        ASSERT_TRUE(QTest::qWaitFor([&] { return canvas().ready(); }, kTimeoutMs)) << "page never loaded";
    }

    // Made once the display is known to be there.
    std::unique_ptr<WebPageCanvas> m_canvas;
};

} // namespace

TEST_F(WizardCanvasTest, ListLinksAreOutlinedAndAClickIsReportedWithoutLeavingThePage)
{
    show(QStringLiteral("<html><head><meta http-equiv='refresh' content='0;url=/elsewhere'></head>"
                        "<body><div class='nav'><a id='nav' href='/index.htm'>首页</a></div>"
                        "<ul><li><a id='a1' href='art/1.htm'>第一篇</a></li>"
                        "<li><a id='a2' href='art/2.htm'><span id='t2'>第二篇</span></a></li></ul>"
                        "<script>location.href = '/elsewhere';</script></body></html>"));
    // As written in the source, or resolved: both name the link.
    canvas().markLinks({QStringLiteral("art/1.htm"), QStringLiteral("http://127.0.0.1:9/news/art/2.htm")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return canvas().ready(); }, kTimeoutMs));
    EXPECT_TRUE(classes(canvas(), "a1").contains(QStringLiteral("mg-hit")));
    EXPECT_TRUE(classes(canvas(), "a2").contains(QStringLiteral("mg-hit")));
    EXPECT_FALSE(classes(canvas(), "nav").contains(QStringLiteral("mg-hit")));

    QSignalSpy clicks(&canvas(), &PageCanvas::linkClicked);
    QSignalSpy loads(canvas().view(), &QWebEngineView::loadStarted);
    run(canvas(), QStringLiteral("document.getElementById('nav').click()"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return clicks.size() == 1; }, kTimeoutMs));
    EXPECT_EQ(clicks.at(0).at(0).toString(), QStringLiteral("/index.htm"));
    EXPECT_EQ(clicks.at(0).at(1).toString(), QStringLiteral("http://127.0.0.1:9/index.htm"));
    // A click inside a link reports the link.
    run(canvas(), QStringLiteral("document.getElementById('t2').click()"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return clicks.size() == 2; }, kTimeoutMs));
    EXPECT_EQ(clicks.at(1).at(0).toString(), QStringLiteral("art/2.htm"));
    QTest::qWait(300);
    EXPECT_EQ(loads.size(), 0);
    EXPECT_EQ(canvas().view()->url().toString(), kBase); // neither did its refresh

    // Marks follow the wizard: the next call replaces them.
    canvas().markLinks({QStringLiteral("/index.htm")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return canvas().ready(); }, kTimeoutMs));
    EXPECT_FALSE(classes(canvas(), "a1").contains(QStringLiteral("mg-hit")));
    EXPECT_TRUE(classes(canvas(), "nav").contains(QStringLiteral("mg-hit")));
}

TEST_F(WizardCanvasTest, ItemTextsAreOutlinedOnTheirElementAndAClickReportsTheElementsText)
{
    show(QStringLiteral("<html><body><div class='crumb'>首页 &gt; 文章一</div><h1 id='h'>文章一</h1>"
                        "<div id='c'><p id='p1'>正文第一段。</p><p>正文第二段。</p></div></body></html>"));
    canvas().markTexts({{QStringLiteral("标题"), QStringLiteral("文章一")},
                        {QStringLiteral("正文"), QStringLiteral("正文第一段。 正文第二段。")}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return canvas().ready(); }, kTimeoutMs));
    // The body is the element holding all of it, not its first paragraph.
    EXPECT_EQ(
        run(canvas(), QStringLiteral("document.querySelector('[data-mg-item=\"正文\"]').id")).toString(),
        QStringLiteral("c"));
    // The title is the first element that holds it alone: the breadcrumb holds more.
    EXPECT_EQ(
        run(canvas(), QStringLiteral("document.querySelector('[data-mg-item=\"标题\"]').tagName")).toString(),
        QStringLiteral("H1"));

    // Each item has its own colour.
    const auto colour = [this](const char* item) {
        return run(canvas(), QStringLiteral("document.querySelector('[data-mg-item=\"%1\"]').style."
                                            "getPropertyValue('--mg-colour')")
                                 .arg(QString::fromUtf8(item)))
            .toString();
    };
    EXPECT_EQ(colour("标题"), QStringLiteral("#e53935"));
    EXPECT_EQ(colour("正文"), QStringLiteral("#1e88e5"));

    QSignalSpy clicks(&canvas(), &PageCanvas::elementClicked);
    run(canvas(), QStringLiteral("document.getElementById('p1').click()"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return clicks.size() == 1; }, kTimeoutMs));
    EXPECT_EQ(clicks.at(0).at(0).toString().trimmed(), QStringLiteral("正文第一段。"));
}
