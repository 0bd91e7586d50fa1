// The collection editor's step tests take the page just fetched as their input: the
// article page the article-URL test reached, or a page "抓取" fetched; pasted text wins.
#include "config/frm_info.h"
#include "config/frm_pz_cj.h"
#include "main/logpane.h"
#include "storage/settings.h"
#include "support/loopbackserver.h"
#include "ui/editorfixture.h"
#include "ui/scriptedprompts.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

using namespace mossgrove;

namespace {

// Served at /art/a1.htm, so its relative "more.htm" and "a1_2.htm" links should resolve to
// /art/more.htm and /art/a1_2.htm.
const QByteArray kArticle = "<html><head><meta charset=\"utf-8\"></head><body>\n"
                            "<h1>第一篇</h1><div id=\"c\">正文内容甲</div>\n"
                            "<a class=\"next\" href=\"more.htm\">下一页</a>\n"
                            "<div class=\"pg\"><a href=\"a1_2.htm\">2</a></div>\n"
                            "</body></html>";
// Served at /other.htm as the page fetched later; it holds only the div with id c.
const QByteArray kOther = "<html><head><meta charset=\"utf-8\"></head><body>"
                          "<div id=\"c\">另一页的正文</div></body></html>";

class StepSourceTest : public ::testing::Test
{
public:
    StepSourceTest()
    {
        // Proxy variables are cleared so requests go straight to the loopback server.
        qunsetenv("http_proxy");
        qunsetenv("HTTP_PROXY");
        // The list page links to art/a1.htm relative to /list.htm, which leads the article-URL
        // test to the article fixture.
        server.fixture("/list.htm",
                       "<html><head><meta charset=\"utf-8\"></head><body><ul>"
                       "<li><a href=\"art/a1.htm\">第一篇文章</a></li></ul></body></html>",
                       "text/html; charset=utf-8");
        server.fixture("/art/a1.htm", kArticle, "text/html; charset=utf-8");
        server.fixture("/other.htm", kOther, "text/html; charset=utf-8");
        // The rule lists the server's list page, finds the item named 正文 in the div with id c,
        // follows the next link on pages and reads pagination from the div with class pg.
        rule = folder.insert(
            QStringLiteral("rule_c"),
            {{QStringLiteral("name"), QStringLiteral("甲")},
             {QStringLiteral("g_id"), 2},
             {QStringLiteral("urlattr"), QStringLiteral("src\r\nhref")},
             {QStringLiteral("Urllist"), QString::fromUtf8(server.url("/list.htm"))},
             {QStringLiteral("RLlist"), QStringLiteral("<ul><%content%></ul>")},
             {QStringLiteral("RLlisttitle"), QStringLiteral("<a href=\"<%fileid%>\"><%title%></a>")},
             {QStringLiteral("getall"), 1},
             {QStringLiteral("len_t"), 1},
             {QStringLiteral("lentl"), 80},
             {QStringLiteral("pagesname"), QStringLiteral("文章页")},
             {QStringLiteral("pagesitem"), QStringLiteral("<@文章页@>正文<@/文章页@>")},
             {QStringLiteral("pagesrule"),
              QStringLiteral("<@文章页@><a class=\"next\" href=\"<%fileid%>\"><@/文章页@>")},
             {QStringLiteral("pagesurl"), QStringLiteral("<@文章页@><%fileid%><@/文章页@>")},
             {QStringLiteral("spfrompage"), QStringLiteral("文章页")},
             {QStringLiteral("subpageflag"), 1},
             {QStringLiteral("URLpage"), QStringLiteral("<%fileid%>")},
             {QStringLiteral("userpararule"),
              QStringLiteral("<@正文@><div id=\"c\"><%content%></div><@/正文@>")},
             {QStringLiteral("RLpage"), QStringLiteral("<div class=\"pg\"><%content%></div>")},
             {QStringLiteral("RLpageurl"), QStringLiteral("<a href=\"<%fileid%>\">")}});
        test::LoadFolderSettings(folder, settings);
        settings.base.trymax = 1;
        // The editor is opened only after reccj names the inserted rule.
        settings.base.reccj = rule;
        test::OpenEditor(editor, CollectionEditorContext{folder.db(), &settings, folder.path(), {}, {}});
    }

    template <typename T> T* control(const char* name) const
    {
        return test::FindControl<T>(editor.get(), name);
    }
    void click(const char* name) const { control<QPushButton>(name)->click(); }
    void showPage(int page) const { control<QTabWidget>("PC_cj")->setCurrentIndex(page); }
    // Empty until an info window exists; otherwise the whole text of its log pane.
    QString report() const
    {
        return editor->infoWindow() ? editor->infoWindow()->pane()->toPlainText() : QString();
    }
    QString field(const char* name) const { return control<QPlainTextEdit>(name)->toPlainText(); }

    test::LoopbackServer server;
    test::TestFolder folder;
    test::ScriptedPrompts prompts;
    ProgramSettings settings;
    std::unique_ptr<TFrm_pz_cj> editor;
    // Id of the rule row inserted by the constructor; the final test reads testurl back by it.
    int rule = 0;
};

} // namespace

TEST_F(StepSourceTest, ArticleUrlTestFeedsEveryStepTestAndPastedTextWins)
{
    ASSERT_TRUE(server.ready());
    const QString articleUrl = QString::fromUtf8(server.url("/art/a1.htm"));
    const QString article = QString::fromUtf8(kArticle);
    showPage(TFrm_pz_cj::ListPage);
    // Runs the article-URL test from the list page; the report must name the article's address and
    // its content.
    click("Btn_testlist3");
    EXPECT_TRUE(report().contains(articleUrl)) << report().toStdString();
    EXPECT_TRUE(report().contains(QStringLiteral("正文内容甲"))) << report().toStdString();

    // Every step test's field now holds the article page.
    for (const char* name : {"M_itemtest", "M_pagetest", "M_sptest", "M_zltest"})
        EXPECT_EQ(field(name), article) << name;

    // The data item test finds the item in it; the next-level and pagination tests
    // resolve the page's relative links against the page's own address.
    showPage(TFrm_pz_cj::ItemsPage);
    auto* items = control<QListWidget>("LB_items");
    // Selects the item named 正文 exactly; value(0) gives nullptr when no such item exists.
    items->setCurrentItem(items->findItems(QStringLiteral("正文"), Qt::MatchExactly).value(0));
    click("Btn_testitem");
    EXPECT_TRUE(report().contains(QStringLiteral("正文内容甲"))) << report().toStdString();
    showPage(TFrm_pz_cj::PagesPage);
    click("Btn_testnext");
    // "more.htm" was found on /art/a1.htm, so it resolves under /art/.
    EXPECT_TRUE(report().contains(QString::fromUtf8(server.url("/art/more.htm")))) << report().toStdString();
    showPage(TFrm_pz_cj::PaginationPage);
    click("Btn_testpage3");
    // The pagination test resolves "a1_2.htm" the same way.
    EXPECT_TRUE(report().contains(QString::fromUtf8(server.url("/art/a1_2.htm")))) << report().toStdString();

    // Pasted text is tested as it is, and stays when another page is fetched by "抓取";
    // the fields still showing the fetched page take the new one.
    showPage(TFrm_pz_cj::ItemsPage);
    auto* pasted = control<QPlainTextEdit>("M_itemtest");
    // Text typed into a field replaces the fetched page for that field's test.
    pasted->setPlainText(QStringLiteral("<div id=\"c\">粘贴的正文</div>"));
    click("Btn_testitem");
    EXPECT_TRUE(report().contains(QStringLiteral("粘贴的正文"))) << report().toStdString();
    auto* url = control<QLineEdit>("E_itemfetchurl");
    url->clear();
    QTest::keyClicks(url, QString::fromUtf8(server.url("/other.htm")));
    // Only the fields still holding the fetched article take the newly fetched page; M_itemtest
    // keeps its pasted text.
    click("Btn_itemfetch");
    EXPECT_EQ(field("M_itemtest"), QStringLiteral("<div id=\"c\">粘贴的正文</div>"));
    for (const char* name : {"M_pagetest", "M_sptest", "M_zltest"})
        EXPECT_EQ(field(name), QString::fromUtf8(kOther)) << name;

    // The fetched page's address was used, never written into the rule.
    click("Btn_ok");
    // On failure, the printed prompts show what kept the editor open.
    EXPECT_FALSE(editor->isVisible()) << prompts.shown.join(u'|').toStdString();
    // The fetch addresses used above must leave the rule's testurl column empty.
    EXPECT_EQ(test::QueryValue(folder, QStringLiteral("SELECT testurl FROM rule_c WHERE id=%1").arg(rule)),
              QString());
}

TEST_F(StepSourceTest, FetchThatFailsLeavesTheFieldsAndSaysWhy)
{
    ASSERT_TRUE(server.ready());
    showPage(TFrm_pz_cj::PagesPage);
    auto* url = control<QLineEdit>("E_testurl");
    // Port 9 on the loopback address is expected to refuse the connection.
    QTest::keyClicks(url, QStringLiteral("http://127.0.0.1:9/closed.htm")); // nothing listens there
    click("Btn_pagefetch");
    EXPECT_TRUE(report().contains(QStringLiteral(">>错误：访问网页失败："))) << report().toStdString();
    // After the failed fetch the field stays empty rather than taking an error page.
    EXPECT_TRUE(field("M_pagetest").isEmpty());

    url->clear();
    QTest::keyClicks(url, QString::fromUtf8(server.url("/other.htm")));
    click("Btn_pagefetch");
    EXPECT_EQ(field("M_pagetest"), QString::fromUtf8(kOther));
    // The item field held no pasted text, so it takes the fetched page too.
    EXPECT_EQ(field("M_itemtest"), QString::fromUtf8(kOther));
}
