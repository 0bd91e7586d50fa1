// The checks the rule editors make when a rule is saved, driven through the windows.
#include "config/frm_pz_cj.h"
#include "config/frm_pz_post.h"
#include "storage/settings.h"
#include "storage/validators.h"
#include "ui/editorfixture.h"
#include "ui/scriptedprompts.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace mossgrove;

namespace {

class SaveChecksTest : public ::testing::Test
{
public:
    // Members are built in declaration order, so the folder already exists when its settings are
    // loaded here.
    SaveChecksTest() { test::LoadFolderSettings(folder, settings); }

    // Inserts a collection rule named "甲" in group 2 with two URL attributes separated by CRLF.
    // Its page names and per-page item layout are given by the caller, and its new id is returned.
    int collectionRule(const QString& pagesname, const QString& pagesitem)
    {
        return folder.insert(QStringLiteral("rule_c"),
                             {{QStringLiteral("name"), QStringLiteral("甲")},
                              {QStringLiteral("g_id"), 2},
                              {QStringLiteral("urlattr"), QStringLiteral("src\r\nhref")},
                              {QStringLiteral("pagesname"), pagesname},
                              {QStringLiteral("pagesitem"), pagesitem}});
    }
    void openCollection(int ruleId)
    {
        // The collection editor opens the rule named as the recent collection rule in the
        // settings.
        settings.base.reccj = ruleId;
        test::OpenEditor(cj, CollectionEditorContext{folder.db(), &settings, folder.path(), {}, {}});
    }
    void openPublishing(int ruleId)
    {
        settings.base.recpost = ruleId;
        PostEditorContext context;
        context.db = folder.db();
        context.settings = &settings;
        test::OpenEditor(post, context);
    }
    template <typename T> T* control(QWidget* window, const char* name) const
    {
        return test::FindControl<T>(window, name);
    }
    // Casts to QPushButton, so it serves only push buttons; tool buttons such as Btn_title are
    // clicked directly.
    void click(QWidget* window, const char* name) const { control<QPushButton>(window, name)->click(); }
    QString value(const QString& sql) const { return test::QueryValue(folder, sql); }

    test::TestFolder folder;
    test::ScriptedPrompts prompts;
    ProgramSettings settings;
    std::unique_ptr<TFrm_pz_cj> cj;
    std::unique_ptr<TFrm_pz_post> post;
};

} // namespace

TEST_F(SaveChecksTest, CollectionRuleWithItemsOnNoPageIsRefusedNamingThem)
{
    // The layout "<@p1@>正文<@/p1@>" puts the item 正文 on page p1, leaving any newly added item on no
    // page.
    const int rule = collectionRule(QStringLiteral("p1"), QStringLiteral("<@p1@>正文<@/p1@>"));
    openCollection(rule);
    auto* tabs = control<QTabWidget>(cj.get(), "PC_cj");
    tabs->setCurrentIndex(TFrm_pz_cj::ItemsPage);
    // The scripted input answers the add-item prompt with the name 作者.
    prompts.inputs = {QStringLiteral("作者")};
    click(cj.get(), "Btn_itemadd");
    tabs->setCurrentIndex(TFrm_pz_cj::BasicPage);

    // Both buttons refuse, name the item, show the page where it is placed, write nothing.
    const QString message = QStringLiteral(
        "数据项“作者”没有放到任何采集页上，不会被采集。\r\n请在“采集页”中把它们加入要采集的页面。");
    // Apply and OK are each tried against the same unplaced item, and each must refuse in the same
    // way.
    for (const char* button : {"Btn_apply", "Btn_ok"}) {
        SCOPED_TRACE(button);
        prompts.shown.clear();
        click(cj.get(), button);
        EXPECT_EQ(prompts.shown, QStringList{message});
        EXPECT_TRUE(cj->isVisible());
        // The refusal also switches the editor to the pages tab, where the item has to be placed.
        EXPECT_EQ(tabs->currentIndex(), TFrm_pz_cj::PagesPage);
        EXPECT_FALSE(value(QStringLiteral("SELECT userparaname FROM rule_c WHERE id=%1").arg(rule))
                         .contains(QStringLiteral("作者")));
        // Switching back to the basic tab makes the next button's tab switch observable again.
        tabs->setCurrentIndex(TFrm_pz_cj::BasicPage);
    }

    // Placed on p1, the rule saves and the window closes.
    tabs->setCurrentIndex(TFrm_pz_cj::PagesPage);
    auto* free = control<QListWidget>(cj.get(), "LB_freeitems");
    // The item is found among the items not yet placed, then moved onto the page by Btn_itemin.
    free->setCurrentItem(free->findItems(QStringLiteral("作者"), Qt::MatchExactly).value(0));
    click(cj.get(), "Btn_itemin");
    prompts.shown.clear();
    click(cj.get(), "Btn_ok");
    EXPECT_TRUE(prompts.shown.isEmpty()) << prompts.shown.join(u'|').toStdString();
    EXPECT_FALSE(cj->isVisible());
    // The moved item is appended inside the p1 block on a new line, after 正文 and separated by
    // CRLF.
    EXPECT_EQ(value(QStringLiteral("SELECT pagesitem FROM rule_c WHERE id=%1").arg(rule)),
              QStringLiteral("<@p1@>正文\r\n作者<@/p1@>"));
}

TEST_F(SaveChecksTest, CollectionRuleWithoutPagesGetsThePlanEditorsMessageWhenSaved)
{
    // With no pages and no layout, saving from the list tab must give one message naming the rule,
    // and land on the pages tab.
    const int rule = collectionRule(QString(), QString());
    openCollection(rule);
    control<QTabWidget>(cj.get(), "PC_cj")->setCurrentIndex(TFrm_pz_cj::ListPage);
    click(cj.get(), "Btn_ok");
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown.first(), QStringLiteral("采集规则（甲）的采集页面未设置，请修改！\r\n请在“采集页”"
                                                    "中增加页面，并把数据项“正文”放到页面上。"));
    EXPECT_TRUE(cj->isVisible());
    EXPECT_EQ(control<QTabWidget>(cj.get(), "PC_cj")->currentIndex(), TFrm_pz_cj::PagesPage);
}

TEST_F(SaveChecksTest, CheckUrlWithoutTheTitleIsWarnedAboutOnceAndSaved)
{
    const int rule =
        folder.insert(QStringLiteral("rule_post"),
                      {{QStringLiteral("name"), QStringLiteral("W")}, {QStringLiteral("g_id"), 4}});
    openPublishing(rule);
    auto* url = control<QLineEdit>(post.get(), "E_URLchk");
    // editingFinished is emitted by hand, because typing keys alone neither presses Return nor
    // moves focus away.
    const auto type = [&](const QString& text) {
        url->clear();
        QTest::keyClicks(url, text);
        emit url->editingFinished();
    };
    const QString stored = QStringLiteral("SELECT URLchk FROM rule_post WHERE id=%1").arg(rule);

    type(QStringLiteral("http://t/check"));
    click(post.get(), "Btn_apply");
    // A check URL without the title tag is warned about, but the rule is still saved as typed.
    EXPECT_EQ(prompts.shown, QStringList{CheckUrlWarning(QStringLiteral("http://t/check"))});
    EXPECT_TRUE(prompts.shown.value(0).contains(QStringLiteral("不发出检查请求")));
    EXPECT_EQ(value(stored), QStringLiteral("http://t/check"));

    // The title tag inserted by its button: no warning, and none for the text already
    // warned about.
    prompts.shown.clear();
    // The title button appends "<%title%>" to the URL; the result carries the tag, so no warning
    // follows.
    control<QToolButton>(post.get(), "Btn_title")->click();
    click(post.get(), "Btn_apply");
    EXPECT_TRUE(prompts.shown.isEmpty()) << prompts.shown.join(u'|').toStdString();
    EXPECT_EQ(value(stored), QStringLiteral("http://t/check<%title%>"));

    type(QStringLiteral("http://t/chk.php?site=1"));
    click(post.get(), "Btn_apply");
    // Apply and then OK save the same new text twice, yet only one warning is expected, and OK
    // closes the window.
    click(post.get(), "Btn_ok");
    EXPECT_EQ(prompts.shown, QStringList{CheckUrlWarning(QStringLiteral("http://t/chk.php?site=1"))});
    EXPECT_FALSE(post->isVisible());
    EXPECT_EQ(value(stored), QStringLiteral("http://t/chk.php?site=1"));
}
