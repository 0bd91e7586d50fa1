/*
 * Drives the collection rule editor TFrm_pz_cj through its named controls against a test folder
 * holding two rules and two plans. It then checks what reaches the rule_c table, the plans'
 * article queues, the base settings, the work log and the scripted prompts. The fixture writes all
 * rows before any test opens the editor. open() points base.reccj at a rule and opens the editor
 * with a context of callbacks. Each test then edits controls, sets prompts.answers or
 * prompts.inputs before the click that asks, and reads the database afterwards. Helpers find
 * controls by object name, so a renamed control breaks every lookup that uses it.
 */
#include "base/clock.h"
#include "config/frm_info.h"
#include "config/frm_io.h"
#include "config/frm_pz_cj.h"
#include "config/grouptree.h"
#include "config/loginbrowser.h"
#include "engine/collect/ruletest.h"
#include "engine/enginecontext.h"
#include "main/logpane.h"
#include "run/fakes.h"
#include "storage/loaders.h"
#include "storage/settings.h"
#include "support/fixturesite.h"
#include "support/loopbackserver.h"
#include "ui/editorfixture.h"
#include "ui/scriptedprompts.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <gtest/gtest.h>

using namespace mossgrove;

namespace {

// Two collection rules: 甲 used by plan A (two unpublished articles, one published), 乙
// used by plan B (one unpublished). Rule 甲 has a single level that passes every check.
class CollectionEditorTest : public ::testing::Test
{
public:
    // Rules are inserted before plans because each plan row stores its rule's id in rulecj. The
    // UPDATE on rule 乙 runs before any editor is opened, so 乙 is first shown with the out-of-range
    // numbers already stored.
    CollectionEditorTest()
    {
        // Inserts a rule_c row in group 2 with two URL attributes joined by CRLF, a list URL on
        // loopback port 9, and one level named by pagesname whose data items are in pagesitem. The
        // id that folder.insert returns becomes the rule's id.
        const auto rule = [&](const QString& name, const QString& pagesname, const QString& pagesitem) {
            return folder.insert(QStringLiteral("rule_c"),
                                 {{QStringLiteral("name"), name},
                                  {QStringLiteral("g_id"), 2},
                                  {QStringLiteral("urlattr"), QStringLiteral("src\r\nhref")},
                                  {QStringLiteral("Urllist"), QStringLiteral("http://127.0.0.1:9/")},
                                  {QStringLiteral("RLlisttitle"), QStringLiteral("<%fileid%>")},
                                  {QStringLiteral("pagesname"), pagesname},
                                  {QStringLiteral("pagesitem"), pagesitem}});
        };
        // Both rules have the same single level p1 collecting 正文, so they differ only in name and
        // in the numbers later written into 乙.
        ruleA = rule(QStringLiteral("甲"), QStringLiteral("p1"), QStringLiteral("<@p1@>正文<@/p1@>"));
        ruleB = rule(QStringLiteral("乙"), QStringLiteral("p1"), QStringLiteral("<@p1@>正文<@/p1@>"));
        const auto plan = [&](const QString& name, int cj) {
            return folder.insert(QStringLiteral("plan"), {{QStringLiteral("name"), name},
                                                          {QStringLiteral("g_id"), 1},
                                                          {QStringLiteral("rulecj"), cj}});
        };
        // Numbers outside the fields' ranges, as older rows may hold: shown clamped, they
        // are no change of the rule.
        folder.exec(QStringLiteral("UPDATE rule_c SET getnum=0, subpagemax=1, sort=7, lentl=-3 WHERE id=%1")
                        .arg(ruleB));
        // Plans go into group 1, and each refers to its rule through rulecj.
        planA = plan(QStringLiteral("A"), ruleA);
        planB = plan(QStringLiteral("B"), ruleB);
        // With the flag false an unpublished article is added, with true a published one. This
        // gives plan A two queued articles and one published, and plan B one queued, matching the
        // counts the tests start from.
        test::AddArticle(folder, planA, false);
        test::AddArticle(folder, planA, false);
        test::AddArticle(folder, planA, true);
        test::AddArticle(folder, planB, false);
        test::LoadFolderSettings(folder, settings);
    }

    // Each call builds a new context and reopens the editor. A test can call open() again after
    // closing the window and start from the stored row instead of the earlier controls.
    void open(int ruleId)
    {
        // base.reccj decides which rule the editor selects on opening; the assertion at the end
        // checks it.
        settings.base.reccj = ruleId;
        // The first callback's "7" is the value ClosingDropsOnlyTheQueueOfPlansUsingTheChangedRule
        // expects to arrive in reopenedFor through the second callback after 确定.
        CollectionEditorContext context{folder.db(), &settings, folder.path(),
                                        [] { return QStringLiteral("7"); },
                                        [this](const QString& id) { reopenedFor = id; }};
        test::OpenEditor(editor, context);
        // A fatal assertion inside the helper only returns from the helper. This check stops
        // open() before it dereferences a tree the editor may not have.
        if (HasFatalFailure())
            return;
        ASSERT_EQ(editor->tree()->selectedRowId(), QString::number(ruleId));
    }

    template <typename T> T* control(const char* name) const
    {
        return test::FindControl<T>(editor.get(), name);
    }
    // Focus moves to the memo before its text is replaced, as when a user types into it.
    void setMemo(const char* name, const QString& text) const
    {
        auto* memo = control<QPlainTextEdit>(name);
        memo->setFocus();
        memo->setPlainText(text);
    }
    void click(const char* button) const { control<QPushButton>(button)->click(); }
    // The index is compared with TFrm_pz_cj's page constants to check which page a refused check
    // switched to.
    int currentPage() const { return control<QTabWidget>("PC_cj")->currentIndex(); }

    QString value(const QString& sql) const { return test::QueryValue(folder, sql); }
    // With true only unpublished articles of the plan are counted, with false all of them. After
    // plan A's queue is dropped the two give 0 and 1.
    int unpublished(int planId) const { return test::ArticleCount(folder, planId, true); }
    int articles(int planId) const { return test::ArticleCount(folder, planId, false); }
    // The exact question expected when rule 甲's list settings change. Only plan A appears because
    // plan B uses 乙, and 2 is plan A's two unpublished articles; its published one is not counted.
    static QString dropQuestionA()
    {
        return QStringLiteral("采集规则[甲]的列表设置已修改，以下方案中等待处理的文章需删除后重新采集：\n"
                              "方案[A]：2 篇\n是否删除这些文章？");
    }

    test::TestFolder folder;
    test::ScriptedPrompts prompts;
    ProgramSettings settings;
    std::unique_ptr<TFrm_pz_cj> editor;
    // The ids stay 0 until the constructor stores what folder.insert returned.
    int ruleA = 0, ruleB = 0, planA = 0, planB = 0;
    // Stays empty until the editor calls the context's second callback.
    QString reopenedFor;
};

} // namespace

// Each case puts one invalid value into a memo of rule 甲. Both 确定 and 应用 must show exactly that
// message and refuse. 确定 must leave the window open on the page that holds the field, and the
// queue and the stored urlattr must stay unchanged.
TEST_F(CollectionEditorTest, FieldChecksRefuseAndKeepTheWindowAndTheQueue)
{
    struct Case
    {
        const char* field;
        QString text;
        QString message;
        int page;
    } cases[] = {
        {"M_urlattr", QStringLiteral("src\ndata-src"),
         QStringLiteral("属性名只能由英文字母、数字和下划线组成"), TFrm_pz_cj::BasicPage},
        {"M_urlattr", QString(), QStringLiteral("HTMl网址标记属性名需要至少一个"), TFrm_pz_cj::BasicPage},
        {"M_filetype", QStringLiteral("jpg\n.gif"),
         QStringLiteral("扩展名不能含有“. < > = [ ] / @ % | ' ` ”等符号"), TFrm_pz_cj::DownloadPage},
        {"M_Urllist", QStringLiteral("http://a/<%var%><%var%>"), QStringLiteral("规则标记使用错误，请修改"),
         TFrm_pz_cj::ListPage},
    };
    // Every case reopens the editor and ends with 取消, so the bad value of one case never reaches
    // the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        open(ruleA);
        // Prompts from opening are cleared, so only the messages of this case are compared.
        prompts.shown.clear();
        setMemo(c.field, c.text);
        click("Btn_ok");
        EXPECT_EQ(prompts.shown, QStringList{c.message});
        EXPECT_TRUE(editor->isVisible());
        EXPECT_EQ(currentPage(), c.page);
        EXPECT_EQ(unpublished(planA), 2);
        // "应用" refuses as well and writes nothing.
        prompts.shown.clear();
        click("Btn_apply");
        EXPECT_EQ(prompts.shown, QStringList{c.message});
        // urlattr is checked even when another field was invalid: it still holds the fixture's
        // value, so the refused 应用 wrote nothing.
        EXPECT_EQ(value(QStringLiteral("SELECT urlattr FROM rule_c WHERE id=%1").arg(ruleA)),
                  QStringLiteral("src\r\nhref"));
        click("Btn_cancel");
    }
    // With download on, the file attribute names are checked too.
    open(ruleA);
    prompts.shown.clear();
    // The download check box is turned on first, because M_filedownsign is only checked while
    // download is enabled.
    control<QCheckBox>("CK_down")->setChecked(true);
    setMemo("M_filedownsign", QStringLiteral("data src"));
    click("Btn_ok");
    EXPECT_EQ(prompts.shown, QStringList{QStringLiteral("属性名不能有空格")});
    EXPECT_EQ(unpublished(planA), 2);
}

TEST_F(CollectionEditorTest, LevelWithoutNextLevelRuleBlocksClosing)
{
    // Gives rule 甲 two levels, 文章页 and 内容页, separated by CRLF in pagesname, each with its own item
    // block in pagesitem. Neither level has a rule leading to the next level yet.
    folder.exec(QStringLiteral("UPDATE rule_c SET pagesname='文章页\r\n内容页', "
                               "pagesitem='<@文章页@>标题<@/文章页@>\r\n<@内容页@>正文<@/内容页@>' "
                               "WHERE id=%1")
                    .arg(ruleA));
    open(ruleA);
    // Setting a list rule makes the level check run on 确定. The refusal must come before anything
    // is written, so RLlist stays as the fixture left it, empty.
    setMemo("M_RLlist", QStringLiteral("<!--list--><%content%><!--/list-->"));
    click("Btn_ok");
    EXPECT_EQ(prompts.shown, QStringList{QStringLiteral("采集页尚未设置或设置错误")});
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(currentPage(), TFrm_pz_cj::PagesPage);
    EXPECT_EQ(unpublished(planA), 2);
    EXPECT_EQ(value(QStringLiteral("SELECT RLlist FROM rule_c WHERE id=%1").arg(ruleA)), QString());

    // The level gets its rule on the page editor; now the rule closes and is written.
    prompts.shown.clear();
    // The level list only has to exist here; its pointer is not used beyond the assertion.
    auto* levels = control<QWidget>("LB_pages");
    ASSERT_TRUE(levels);
    // The level rule is stored wrapped in the block of level 文章页 only, as the expected pagesrule
    // value shows.
    setMemo("M_pagesrule", QStringLiteral("<a href=\"<%fileid%>\">"));
    // The list field changed too, so 确定 now asks the drop question; answering yes lets the window
    // close.
    prompts.answers = {true};
    click("Btn_ok");
    // The drop question is the only prompt, so the level check no longer refuses.
    EXPECT_EQ(prompts.shown, QStringList{dropQuestionA()}) << prompts.shown.join(u'|').toStdString();
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(value(QStringLiteral("SELECT pagesrule FROM rule_c WHERE id=%1").arg(ruleA)),
              QStringLiteral("<@文章页@><a href=\"<%fileid%>\"><@/文章页@>"));
}

TEST_F(CollectionEditorTest, ClosingDropsOnlyTheQueueOfPlansUsingTheChangedRule)
{
    // A changed list field and "确定": asked first, plan A's unpublished articles go, its
    // published one and plan B's queue stay, and the work log says what went.
    test::RecordingLog log;
    open(ruleA);
    setMemo("M_RLlist", QStringLiteral("<ul><%content%></ul>"));
    prompts.answers = {true};
    click("Btn_ok");
    EXPECT_TRUE(prompts.saw(dropQuestionA()));
    EXPECT_TRUE(log.contains(
        QStringLiteral("方案[A]：采集规则[甲]的列表设置已修改，已删除等待处理的文章 2 篇"), LogColour::Blue));
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(value(QStringLiteral("SELECT RLlist FROM rule_c WHERE id=%1").arg(ruleA)),
              QStringLiteral("<ul><%content%></ul>"));
    EXPECT_EQ(unpublished(planA), 0);
    EXPECT_EQ(articles(planA), 1);
    EXPECT_EQ(unpublished(planB), 1);
    // base.reccj holds the rule selected when the window closed; the editor opens on it next time.
    EXPECT_EQ(value(QStringLiteral("SELECT reccj FROM base")), QString::number(ruleA));
    EXPECT_EQ(reopenedFor, QStringLiteral("7"));
    EXPECT_EQ(editor->selectedRuleId(), QString::number(ruleA));

    // "取消" keeps the queue and the stored rule; "确定" without a change keeps the queue.
    open(ruleB);
    setMemo("M_RLlist", QStringLiteral("x<%content%>"));
    click("Btn_cancel");
    EXPECT_EQ(unpublished(planB), 1);
    // Rule 乙's RLlist was never set by the fixture, so an empty value shows that 取消 wrote nothing.
    EXPECT_EQ(value(QStringLiteral("SELECT RLlist FROM rule_c WHERE id=%1").arg(ruleB)), QString());
    open(ruleB);
    click("Btn_ok");
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(unpublished(planB), 1);

    // Fields that do not decide which links the list finds (cookies, delays, the article
    // pages) drop nothing and ask nothing.
    open(ruleB);
    setMemo("M_lgcookies", QStringLiteral("sid=2"));
    // The spin box is set directly, since the access delay is not a list field.
    control<QSpinBox>("SE_accessdelay")->setValue(3);
    setMemo("M_pagesrule", QStringLiteral("<a>"));
    prompts.shown.clear();
    click("Btn_ok");
    EXPECT_FALSE(editor->isVisible());
    EXPECT_TRUE(prompts.shown.isEmpty()) << prompts.shown.join(u'|').toStdString();
    EXPECT_EQ(value(QStringLiteral("SELECT lgcookies FROM rule_c WHERE id=%1").arg(ruleB)),
              QStringLiteral("sid=2"));
    EXPECT_EQ(unpublished(planB), 1);

    // Declining keeps the queue; the rule is saved all the same.
    open(ruleB);
    setMemo("M_RLlisttitle", QStringLiteral("<li><%fileid%></li>"));
    // Answering no to the drop question keeps plan B's article but still saves the new list title.
    prompts.answers = {false};
    click("Btn_ok");
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(unpublished(planB), 1);
    EXPECT_EQ(value(QStringLiteral("SELECT RLlisttitle FROM rule_c WHERE id=%1").arg(ruleB)),
              QStringLiteral("<li><%fileid%></li>"));

    // A change saved by "应用" and then "确定" still drops the queue of that rule's plans.
    open(ruleB);
    setMemo("M_Urlfile", QStringLiteral("http://b/<%fileid%>"));
    click("Btn_apply");
    // 应用 writes the rule without asking, so the queue survives until 确定. 确定 still asks because the
    // rule was changed while the window was open.
    EXPECT_EQ(unpublished(planB), 1);
    prompts.answers = {true};
    click("Btn_ok");
    EXPECT_EQ(unpublished(planB), 0);
}

// The list analysis button runs the core test on the rule as the controls hold it, and
// the information window shows exactly the lines the core function reports.
TEST_F(CollectionEditorTest, ListAnalysisButtonShowsTheCoreReportOfTheUnsavedRule)
{
    // The fixture site serves its pages from this source folder, so the test cannot run without
    // it.
    ASSERT_FALSE(test::FixtureSite::SourceFolder().isEmpty());
    // Proxy variables are removed so requests to the loopback server are not sent through a proxy
    // taken from the environment.
    qunsetenv("http_proxy");
    qunsetenv("HTTP_PROXY");
    test::LoopbackServer server;
    test::FixtureSite site(server);
    const test::FixtureSite::PlanIds ids = site.CreatePlan(folder);
    // The value is set on the shared settings before opening, so the editor and the reference run
    // below use the same number.
    settings.base.trymax = 1;
    // Kept to show at the end that the analysis run did not save the edited list URL.
    const QString stored = value(QStringLiteral("SELECT Urllist FROM rule_c WHERE id=%1").arg(ids.cj));
    open(ids.cj);
    const QString list2 = QString::fromUtf8(server.url("/list_2.htm"));
    setMemo("M_Urllist", list2); // not saved
    click("Btn_testlist2");
    ASSERT_TRUE(editor->infoWindow());
    EXPECT_TRUE(editor->infoWindow()->isVisible());
    const QString shown = editor->infoWindow()->pane()->toPlainText();

    // The expected report is built outside the editor: the stored row is loaded, its list URL is
    // replaced by the unsaved one, and TestListRule runs in Analysis mode into a separate
    // TFrm_info. The two panes must then match character for character.
    QSqlQuery q(folder.db());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT * FROM rule_c WHERE id=%1").arg(ids.cj)) && q.next());
    TRDataCj rule;
    FillCollectionRule(q.record(), rule, settings.base.istrimrule);
    rule.loaded = true;
    EXPECT_NE(rule.Urllist, list2);
    rule.Urllist = list2;
    RunState run;
    EngineContext ctx{folder.db(), settings, run, SystemClock(), folder.path()};
    TFrm_info expected;
    ASSERT_TRUE(TestListRule(ctx, rule, ListTest::Analysis, expected));
    EXPECT_EQ(shown.toStdString(), expected.pane()->toPlainText().toStdString());
    EXPECT_TRUE(shown.contains(QStringLiteral(">>列表分析结果：")));
    EXPECT_TRUE(shown.contains(list2));
    click("Btn_cancel");
    EXPECT_EQ(value(QStringLiteral("SELECT Urllist FROM rule_c WHERE id=%1").arg(ids.cj)), stored);
}

// The named-block pages write their item's, level's or group's block into the row; the
// tidy test runs the grid as it stands; the login button fills the cookie column.
TEST_F(CollectionEditorTest, NamedBlockPagesAndCookiesGoIntoTheRule)
{
    InstallLoginBrowser([](QWidget*, const QString& url) -> std::optional<QString> {
        return url == QStringLiteral("http://site/login")
                   ? std::optional<QString>(QStringLiteral("sid=1; u=a"))
                   : std::nullopt;
    });
    open(ruleA);
    auto* tabs = control<QTabWidget>("PC_cj");

    // A new data item with its rule and options, then collected on level p1.
    tabs->setCurrentIndex(TFrm_pz_cj::ItemsPage);
    // The first name, with its '<', is refused with the message checked below. The second click
    // then takes 作者 from the scripted inputs.
    prompts.inputs = {QStringLiteral("作者<"), QStringLiteral("作者")};
    click("Btn_itemadd");
    EXPECT_TRUE(prompts.saw(QStringLiteral("名称不能含有“< > [ ] = / @ % ' ”等符号")));
    click("Btn_itemadd");
    auto* items = control<QListWidget>("LB_items");
    ASSERT_EQ(items->currentItem()->text(), QStringLiteral("作者"));
    setMemo("M_itemrule", QStringLiteral("<b><%content%></b>"));
    control<QCheckBox>("CK_flag1")->setChecked(true);
    tabs->setCurrentIndex(TFrm_pz_cj::PagesPage);
    auto* free = control<QListWidget>("LB_freeitems");
    ASSERT_EQ(free->count(), 4); // 正文 is on p1 already
    // Moving 作者 from the free items onto level p1 gives the stored pagesitem block for p1 the
    // value 正文 followed by a CRLF and 作者.
    free->setCurrentItem(free->findItems(QStringLiteral("作者"), Qt::MatchExactly).value(0));
    click("Btn_itemin");

    // A tidy group: two rows, one of them a preset; the test uses the unsaved grid.
    tabs->setCurrentIndex(TFrm_pz_cj::TidyPage);
    // The new tidy group takes the name 新整理组1, as the stored zhengliname shows.
    click("Btn_zladd");
    auto* grid = control<QTableWidget>("SG_zl");
    click("Btn_zlrowadd");
    grid->item(0, 0)->setText(QStringLiteral("a"));
    grid->item(0, 1)->setText(QStringLiteral("b"));
    click("Btn_zlrowadd");
    // The second row's replacement cell is left empty. Traced on the test text
    // xa<script>1</script>, row one turns a into b and row two matches the whole script tag
    // through <%var%> and removes it, leaving xb.
    grid->item(1, 0)->setText(QStringLiteral("<script<%var%></script>"));
    setMemo("M_zltest", QStringLiteral("xa<script>1</script>"));
    // The test runs before Btn_zlsave, so it works on the grid as edited.
    click("Btn_testzl");
    EXPECT_TRUE(editor->infoWindow()->pane()->toPlainText().contains(QStringLiteral("\nxb\n")))
        << editor->infoWindow()->pane()->toPlainText().toStdString();
    click("Btn_zlsave");

    tabs->setCurrentIndex(TFrm_pz_cj::LoginPage);
    control<QLineEdit>("E_URLlogin")->setText(QStringLiteral("http://site/login"));
    click("Btn_login");
    EXPECT_EQ(control<QPlainTextEdit>("M_lgcookies")->toPlainText(), QStringLiteral("sid=1; u=a"));

    click("Btn_ok");
    EXPECT_FALSE(editor->isVisible());
    const auto stored = [&](const char* column) {
        return value(
            QStringLiteral("SELECT %1 FROM rule_c WHERE id=%2").arg(QLatin1String(column)).arg(ruleA));
    };
    EXPECT_TRUE(stored("userparaname").endsWith(QStringLiteral("\r\n作者")));
    EXPECT_EQ(stored("userpararule"), QStringLiteral("<@作者@><b><%content%></b><@/作者@>"));
    // The flag string must match exactly, including the empty fields between its commas.
    EXPECT_EQ(stored("userparaflag"), QStringLiteral("<@作者@>-1,0,0,,0,,0,0,0,0,0<@/作者@>"));
    EXPECT_EQ(stored("pagesitem"), QStringLiteral("<@p1@>正文\r\n作者<@/p1@>"));
    EXPECT_EQ(stored("zhengliname"), QStringLiteral("新整理组1"));
    // The stored group is each grid row written as <%~%>left<%=%>right, with one <%~%> closing the
    // last row, inside the group's named block.
    EXPECT_EQ(
        stored("zhengliitem"),
        QStringLiteral("<@新整理组1@><%~%>a<%=%>b<%~%><script<%var%></script><%=%><%~%><@/新整理组1@>"));
    EXPECT_EQ(stored("lgcookies"), QStringLiteral("sid=1; u=a"));
    InstallLoginBrowser({});
}

// The reuse box starts unchecked. Checking it on rule 甲 and pressing 确定 stores 1 for 甲 only, while
// 乙 keeps 0.
TEST_F(CollectionEditorTest, ConnectionReuseIsStoredPerRule)
{
    open(ruleA);
    auto* box = control<QCheckBox>("reuseConnections");
    EXPECT_FALSE(box->isChecked());
    box->click();
    click("Btn_ok");
    const auto stored = [&](int rule) {
        return value(QStringLiteral("SELECT reuseconn FROM rule_c WHERE id=%1").arg(rule));
    };
    EXPECT_EQ(stored(ruleA), QStringLiteral("1"));
    EXPECT_EQ(stored(ruleB), QStringLiteral("0"));
}

TEST_F(CollectionEditorTest, TreeExportsTheEditedRuleAndImportsItAsANewRule)
{
    open(ruleA);
    // The list edit is not saved before the export, yet the exported and imported rule carry it.
    setMemo("M_RLlist", QStringLiteral("<p><%content%></p>")); // not saved
    QString exported;
    // The steps run on a zero timer so they reach the modal Tfrm_IO after the click has opened it.
    // Rejecting a window the steps left open lets the click return.
    const auto whenOpen = [](const std::function<void(Tfrm_IO*)>& steps) {
        QTimer::singleShot(0, [steps] {
            auto* window = qobject_cast<Tfrm_IO*>(QApplication::activeModalWidget());
            ASSERT_TRUE(window);
            steps(window);
            if (window->isVisible())
                window->reject();
        });
    };
    // Both are reached from buttons under the tree as well as from its menu, which the
    // hint under the tree points at.
    QStringList labels;
    for (const QLabel* label : editor->findChildren<QLabel*>())
        labels << label->text();
    EXPECT_TRUE(labels.contains(QStringLiteral("在上方单击鼠标右键操作更多")));
    whenOpen([&](Tfrm_IO* window) { exported = window->text(); });
    click("Btn_export");
    ASSERT_TRUE(exported.startsWith(QStringLiteral("# MV采集规则文本\r\n# 采集规则名称：甲\r\n")));

    // Answering no to overwriting 甲 makes the import add a separate rule, named 甲(1) as the query
    // below expects.
    prompts.answers = {false}; // not over the rule of the same name
    whenOpen([&](Tfrm_IO* window) {
        window->findChild<QPlainTextEdit*>(QStringLiteral("M_text"))->setPlainText(exported);
        window->findChild<QPushButton*>(QStringLiteral("Btn_ok"))->click();
    });
    click("Btn_import");
    // The copy is found by its name; the tree must then have it selected.
    const QString copy = value(QStringLiteral("SELECT id FROM rule_c WHERE name='甲(1)'"));
    EXPECT_EQ(editor->tree()->selectedRowId(), copy);
    EXPECT_EQ(value(QStringLiteral("SELECT RLlist FROM rule_c WHERE id=") + copy),
              QStringLiteral("<p><%content%></p>"));
    // The edit of 甲 was written before the import read the table again.
    EXPECT_EQ(value(QStringLiteral("SELECT RLlist FROM rule_c WHERE id=%1").arg(ruleA)),
              QStringLiteral("<p><%content%></p>"));
    // After the import reloads the table, the memo still shows the edit that was written to 甲.
    EXPECT_EQ(control<QPlainTextEdit>("M_RLlist")->toPlainText(), QStringLiteral("<p><%content%></p>"));
}
