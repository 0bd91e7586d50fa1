// "自动识别" on the data item page: the rule becomes the extraction tag, the item test shows
// what extraction finds on the pasted page, and the rule is stored as the whole rule.

#include "config/frm_info.h"
#include "config/frm_pz_cj.h"
#include "config/grouptree.h"
#include "main/logpane.h"
#include "storage/settings.h"
#include "ui/editorfixture.h"
#include "ui/scriptedprompts.h"

#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <gtest/gtest.h>

using namespace mossgrove;

TEST(CollectionEditorAuto, AutoButtonMakesTheRuleTheExtractionTagAndTheTestShowsTheArticle)
{
    test::TestFolder folder;
    test::ScriptedPrompts prompts;
    ProgramSettings settings;
    // The rule's pagesitem defines a single data item, 正文, which the items page lists for
    // selection. The new rule's id is then put into settings.base.reccj before the editor opens.
    const int rule = folder.insert(QStringLiteral("rule_c"),
                                   {{QStringLiteral("name"), QStringLiteral("甲")},
                                    {QStringLiteral("g_id"), 2},
                                    {QStringLiteral("urlattr"), QStringLiteral("src")},
                                    {QStringLiteral("Urllist"), QStringLiteral("http://127.0.0.1:9/")},
                                    {QStringLiteral("RLlisttitle"), QStringLiteral("<%fileid%>")},
                                    {QStringLiteral("pagesname"), QStringLiteral("p1")},
                                    {QStringLiteral("pagesitem"), QStringLiteral("<@p1@>正文<@/p1@>")}});
    test::LoadFolderSettings(folder, settings);
    settings.base.reccj = rule;
    std::unique_ptr<TFrm_pz_cj> editor;
    // Both callbacks are fixed: the first always returns "7", and the second ignores its argument.
    CollectionEditorContext context{folder.db(), &settings, folder.path(), [] { return QStringLiteral("7"); },
                                    [](const QString&) {}};
    test::OpenEditor(editor, context);
    // Stops here if OpenEditor hit a fatal assertion, so the test never uses an editor that was
    // not opened.
    ASSERT_FALSE(HasFatalFailure());

    test::FindControl<QTabWidget>(editor.get(), "PC_cj")->setCurrentIndex(TFrm_pz_cj::ItemsPage);
    auto* items = test::FindControl<QListWidget>(editor.get(), "LB_items");
    items->setCurrentItem(items->findItems(QStringLiteral("正文"), Qt::MatchExactly).value(0));
    auto* ruleEdit = test::FindControl<QPlainTextEdit>(editor.get(), "M_itemrule");
    ruleEdit->setPlainText(QStringLiteral("<div><%content%></div>"));
    // The auto button replaces whatever rule was typed with the <%auto%> tag.
    test::FindControl<QPushButton>(editor.get(), "Btn_autoitem")->click();
    EXPECT_EQ(ruleEdit->toPlainText(), QStringLiteral("<%auto%>"));

    // The sample page puts the article paragraphs in a content div, between a navigation block and
    // a share block. The check below expects the paragraphs kept and the share text dropped.
    test::FindControl<QPlainTextEdit>(editor.get(), "M_itemtest")
        ->setPlainText(
            QStringLiteral("<html><head><title>春茶上市 - 茶舍</title></head><body>"
                           "<div class=\"nav\"><a href=\"/\">首页</a> <a href=\"/c\">茶事</a></div>"
                           "<h1>春茶上市</h1><div id=\"content\"><p>清明前后，新茶上市。</p>"
                           "<p>明前茶最为鲜嫩，价格也最高。</p></div>"
                           "<div class=\"share\">分享到微信</div></body></html>"));
    test::FindControl<QPushButton>(editor.get(), "Btn_testitem")->click();
    // Testing the item opens an info window, whose pane holds the text that extraction found.
    ASSERT_TRUE(editor->infoWindow());
    const QString shown = editor->infoWindow()->pane()->toPlainText();
    EXPECT_TRUE(shown.contains(QStringLiteral("<p>清明前后，新茶上市。</p>"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("分享到微信"))) << shown.toStdString();

    test::FindControl<QPushButton>(editor.get(), "Btn_ok")->click();
    // OK saves the item rule wrapped in the item's own <@正文@> and <@/正文@> markers, as the whole
    // userpararule value.
    EXPECT_EQ(
        test::QueryValue(folder, QStringLiteral("SELECT userpararule FROM rule_c WHERE id=%1").arg(rule)),
        QStringLiteral("<@正文@><%auto%><@/正文@>"));
}
