/*
 * Exercises the plan editor against a test database with two collection rules, two plans and their
 * articles. The fixture opens the editor through a PlanEditorContext whose callbacks count tree
 * reloads and record which plan the work query is reopened for. The tests cover changing a plan's
 * collection rule and the article clean-up that follows, saving controls and the time window, the
 * change log kept for added, renamed and deleted plans, and the rule editor button. A last test
 * checks how the stored time window text decodes and encodes.
 */
#include "base/runstate.h"
#include "config/frm_plan.h"
#include "config/grouptree.h"
#include "config/rulepicker.h"
#include "config/timewindow.h"
#include "storage/inifile.h"
#include "storage/settings.h"
#include "ui/editorfixture.h"
#include "ui/scriptedprompts.h"

#include <QCheckBox>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTimeEdit>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace mossgrove;

namespace {

// Two plans "甲" and "乙" in the default group, both on collection rule cj1; 甲 has two
// unpublished articles and one published, 乙 one unpublished.
class PlanEditorTest : public ::testing::Test
{
public:
    PlanEditorTest()
    {
        // Each rule gets a list URL, a list title pattern and a page section, so the editor can
        // load it. The rules go in group 2, the group the editors use for collection rules.
        const auto cjRule = [&](const QString& name) {
            return QString::number(
                folder.insert(QStringLiteral("rule_c"),
                              {{QStringLiteral("name"), name},
                               {QStringLiteral("g_id"), 2},
                               {QStringLiteral("Urllist"), QStringLiteral("http://127.0.0.1:9/")},
                               {QStringLiteral("RLlisttitle"), QStringLiteral("<%fileid%>")},
                               {QStringLiteral("pagesname"), QStringLiteral("p1")},
                               {QStringLiteral("pagesitem"), QStringLiteral("<@p1@>正文<@/p1@>")}}));
        };
        cj1 = cjRule(QStringLiteral("cj1"));
        cj2 = cjRule(QStringLiteral("cj2"));
        const auto plan = [&](const QString& name) {
            return QString::number(
                folder.insert(QStringLiteral("plan"), {{QStringLiteral("name"), name},
                                                       {QStringLiteral("g_id"), 1},
                                                       {QStringLiteral("rulecj"), cj1.toInt()}}));
        };
        planA = plan(QStringLiteral("甲"));
        planB = plan(QStringLiteral("乙"));
        test::AddArticle(folder, planA.toInt(), false);
        test::AddArticle(folder, planA.toInt(), false);
        test::AddArticle(folder, planA.toInt(), true);
        test::AddArticle(folder, planB.toInt(), false);
        // Settings load after the rows exist, so what they read from the database sees the new
        // plans.
        test::LoadFolderSettings(folder, settings);
    }

    void open(const QString& planId)
    {
        // The editor opens on the plan stored as recplan, so setting it first picks which plan is
        // shown.
        settings.base.recplan = planId.toInt();
        PlanEditorContext context;
        context.db = folder.db();
        context.settings = &settings;
        context.run = &run;
        // Nothing here reloads or reopens anything. The counters let tests check whether, and for
        // which plan, the editor asked the main window to.
        context.reloadPlanTree = [this] { ++treeReloads; };
        context.reopenWorkQuery = [this](const QString& id) { reopenedFor = id; };
        test::OpenEditor(editor, context);
    }

    template <typename T> T* control(const char* name) const
    {
        return test::FindControl<T>(editor.get(), name);
    }
    void click(const char* button) const { control<QPushButton>(button)->click(); }

    QString value(const QString& sql) const { return test::QueryValue(folder, sql); }
    int unpublished(const QString& planId) const { return test::ArticleCount(folder, planId.toInt(), true); }
    int articles(const QString& planId) const { return test::ArticleCount(folder, planId.toInt(), false); }

    test::TestFolder folder;
    test::ScriptedPrompts prompts;
    ProgramSettings settings;
    RunState run;
    std::unique_ptr<TFrm_plan> editor;
    QString cj1, cj2, planA, planB;
    int treeReloads = 0;
    QString reopenedFor;
};

} // namespace

TEST_F(PlanEditorTest, NewCollectionRuleDropsTheUnpublishedArticlesOfExactlyThatPlan)
{
    struct Case
    {
        const char* name;
        std::function<void(PlanEditorTest&)> steps;
        int leftA; // unpublished articles of 甲 afterwards
        int leftB;
        bool savedA; // 甲 uses cj2 afterwards
    };
    // Picks cj2 for 甲 through the picker's popup tree, as a user would. Emitting itemClicked
    // stands in for the mouse click, and the popup is expected to close on it.
    const auto chooseForA = [](PlanEditorTest& t) {
        t.editor->tree()->selectRow(t.planA);
        // Picked from the drop-down tree, where the rules hang under their groups.
        RulePicker* picker = t.control<RulePicker>("CB_rulecj");
        picker->showPopup();
        const QList<QTreeWidgetItem*> found =
            picker->popupTree()->findItems(QStringLiteral("cj2"), Qt::MatchExactly | Qt::MatchRecursive);
        ASSERT_EQ(found.size(), 1);
        emit picker->popupTree()->itemClicked(found.first(), 0);
        EXPECT_FALSE(picker->popupTree()->isVisible());
    };
    // Each case changes 甲 from cj1 to cj2 while the editor opened on 乙. leftA is the number of 甲's
    // two unpublished articles left, and 乙 keeps its one in every case.
    const Case cases[] = {
        {"确定",
         [&](PlanEditorTest& t) {
             chooseForA(t);
             t.prompts.answers = {true};
             t.click("Btn_ok");
             EXPECT_TRUE(t.prompts.saw(QStringLiteral("方案的采集规则已更换，以下方案中等待处理的文章需删除后"
                                                      "重新采集：\n方案[甲]：2 篇\n是否删除这些文章？")));
         },
         0, 1, true},
        {"确定, the articles kept",
         [&](PlanEditorTest& t) {
             chooseForA(t);
             t.prompts.answers = {false};
             t.click("Btn_ok");
         },
         2, 1, true},
        {"another plan selected at 确定",
         [&](PlanEditorTest& t) {
             chooseForA(t);
             t.editor->tree()->selectRow(t.planB);
             t.prompts.answers = {true};
             t.click("Btn_ok");
         },
         0, 1, true},
        {"应用 then 取消",
         [&](PlanEditorTest& t) {
             chooseForA(t);
             t.click("Btn_apply");
             t.click("Btn_cancel");
         },
         2, 1, true},
        {"chosen back before 确定",
         [&](PlanEditorTest& t) {
             chooseForA(t);
             t.control<RulePicker>("CB_rulecj")->choose(t.cj1);
             t.click("Btn_ok");
         },
         2, 1, false},
    };
    for (const Case& c : cases) {
        // The rule is reset before each case, because the cases before it save cj2.
        folder.exec(QStringLiteral("UPDATE plan SET rulecj=") + cj1);
        open(planB);
        c.steps(*this);
        EXPECT_FALSE(editor->isVisible()) << c.name;
        EXPECT_EQ(unpublished(planA), c.leftA) << c.name;
        EXPECT_EQ(articles(planA), c.leftA + 1) << c.name; // the published one stays
        EXPECT_EQ(unpublished(planB), c.leftB) << c.name;
        EXPECT_EQ(value(QStringLiteral("SELECT rulecj FROM plan WHERE id=") + planA), c.savedA ? cj2 : cj1)
            << c.name;
        // Rebuilds the fixture's articles with fixed ids: ids 1 and 2 are unpublished for 甲, id 3
        // is published for 甲, and id 4 is unpublished for 乙.
        folder.exec(QStringLiteral("DELETE FROM list"));
        for (int i = 1; i <= 4; ++i)
            folder.exec(
                QStringLiteral("INSERT INTO list (id, planid, title, postflag) VALUES (%1, %2, 't', %3)")
                    .arg(i)
                    .arg(i == 4 ? planB : planA)
                    .arg(i == 3 ? 1 : 0));
    }
}

TEST_F(PlanEditorTest, ControlsAreSavedAndTheTimeWindowOnlyWhileSwitchedOn)
{
    const QString odd = QStringLiteral("<@autotime@>08:00;not a time;,1,<@/autotime@>");
    // istime=0 switches the time window off. The stored window has an unreadable end time and only
    // Monday in its day list.
    folder.exec(QStringLiteral("UPDATE plan SET autotime='%1', istime=0, dayaction=5").arg(odd));
    open(planA);
    // The window is disabled, but its start still shows the part that parsed, 08:00.
    EXPECT_EQ(control<QTimeEdit>("TE_start")->time(), QTime(8, 0)); // a broken value shows now
    EXPECT_FALSE(control<QTimeEdit>("TE_start")->isEnabled());
    // 应用 stays disabled until a control is edited.
    EXPECT_FALSE(control<QPushButton>("Btn_apply")->isEnabled());
    control<QSpinBox>("SE_dayaction")->setValue(2);
    EXPECT_TRUE(control<QPushButton>("Btn_apply")->isEnabled());
    click("Btn_apply");
    // With the window switched off, saving leaves the stored autotime text exactly as it was,
    // including the broken part.
    EXPECT_EQ(value(QStringLiteral("SELECT autotime || '|' || dayaction FROM plan WHERE id=") + planA),
              odd + "|2");
    // A new limit starts afresh today.
    EXPECT_EQ(
        IniFile(settings.iniPath).readInteger(QStringLiteral("planday"), QStringLiteral("plan") + planA, -1),
        2);
    // Untouched columns keep NULL (plandelay NULL means 30 seconds).
    EXPECT_EQ(
        value(QStringLiteral("SELECT CASE WHEN plandelay IS NULL THEN 1 ELSE 0 END FROM plan WHERE id=") +
              planA),
        QStringLiteral("1"));
    EXPECT_EQ(control<QSpinBox>("SE_plandelay")->value(), 30);

    // Switching the window on makes its times and days part of the save.
    control<QCheckBox>("CK_istime")->setChecked(true);
    control<QTimeEdit>("TE_start")->setTime(QTime(9, 30));
    control<QTimeEdit>("TE_end")->setTime(QTime(18, 0));
    for (int day = 1; day <= 7; ++day)
        control<QCheckBox>(QStringLiteral("CK_day%1").arg(day).toLatin1().constData())
            ->setChecked(day == 2 || day == 7);
    editor->tree()->selectRow(planB); // leaving the plan keeps its window too
    click("Btn_ok");
    EXPECT_EQ(value(QStringLiteral("SELECT istime || autotime FROM plan WHERE id=") + planA),
              QStringLiteral("1<@autotime@>09:30:00;18:00:00;,2,7,<@/autotime@>"));
    // Closing records the plan shown at that moment, 乙, as the one to open next time, both in
    // memory and in the base table.
    EXPECT_EQ(settings.base.recplan, planB.toInt());
    EXPECT_EQ(value(QStringLiteral("SELECT recplan FROM base")), planB);
    EXPECT_EQ(reopenedFor, QStringLiteral("0")); // no plan is current
}

TEST_F(PlanEditorTest, PlanAddedAndDeletedBeforeClosingLeavesNoTrace)
{
    open(planA);
    click("Btn_new");
    const QString added = editor->tree()->selectedRowId();
    ASSERT_FALSE(added.isEmpty());
    // Each change is logged as kind:id followed by a comma. A plan added and deleted in the same
    // session removes its own entry, so nothing reaches the main window and no reload is asked
    // for.
    EXPECT_EQ(editor->changeLog(), QStringLiteral("new:%1,").arg(added));
    prompts.answers = {true};
    EXPECT_TRUE(editor->tree()->deleteNode());
    EXPECT_TRUE(prompts.saw(QStringLiteral("是否要删除？")));
    EXPECT_TRUE(editor->changeLog().isEmpty());
    click("Btn_ok");
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM plan WHERE id=") + added), QStringLiteral("0"));
    EXPECT_EQ(treeReloads, 0);
}

TEST_F(PlanEditorTest, RenamedPlansAndGroupsReachTheMainWindowsTree)
{
    // A renamed plan other than the one shown is an unsaved edit: "取消" asks, and 保存
    // writes it.
    open(planA);
    editor->tree()->rowItem(planB)->setText(0, QStringLiteral("乙二"));
    // Renaming a plan other than the one shown logs it as changed, so closing asks about unsaved
    // edits and then reloads the main tree once.
    EXPECT_EQ(editor->changeLog(), QStringLiteral("old:%1,").arg(planB));
    prompts.unsavedAnswers = {Prompts::UnsavedChoice::Save};
    click("Btn_cancel");
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(treeReloads, 1);
    EXPECT_EQ(value(QStringLiteral("SELECT name FROM plan WHERE id=") + planB), QStringLiteral("乙二"));

    open(planA);
    // Group renames are not logged as plan changes, but closing still reloads the main tree (the
    // count goes from 1 to 2) and the new name is in glist.
    editor->tree()->groupItem(QStringLiteral("1"))->setText(0, QStringLiteral("新闻"));
    EXPECT_TRUE(editor->changeLog().isEmpty());
    click("Btn_cancel");
    EXPECT_EQ(treeReloads, 2);
    EXPECT_EQ(value(QStringLiteral("SELECT g_name FROM glist WHERE g_id=1")), QStringLiteral("新闻"));
}

TEST_F(PlanEditorTest, DeletingAPlanTakesItsArticlesAndEndsItAsCurrentPlan)
{
    run.currentPlanId = planA;
    open(planA);
    // A refused confirmation deletes nothing; all three of 甲's articles remain.
    prompts.answers = {false};
    EXPECT_FALSE(editor->tree()->deleteNode());
    EXPECT_EQ(articles(planA), 3);
    prompts.answers = {true};
    EXPECT_TRUE(editor->tree()->deleteNode());
    EXPECT_EQ(articles(planA), 0);
    // Deleting the plan that is running clears it from the run state at once, before anything is
    // saved.
    EXPECT_TRUE(run.currentPlanId.isEmpty());
    EXPECT_EQ(editor->changeLog(), QStringLiteral("old:%1,").arg(planA));
    prompts.unsavedAnswers = {Prompts::UnsavedChoice::Save};
    click("Btn_cancel");
    // The plan row goes only when the edit is saved, while its articles went at the delete. 乙's
    // article is untouched.
    EXPECT_EQ(value(QStringLiteral("SELECT count(*) FROM plan WHERE id=") + planA), QStringLiteral("0"));
    EXPECT_EQ(articles(planB), 1);
    EXPECT_EQ(treeReloads, 1);
}

TEST_F(PlanEditorTest, RuleEditorButtonOffersTheRuleSelectedThere)
{
    open(planA);
    QPushButton* button = control<QPushButton>("Btn_cj");
    // The button stays disabled until a rule editor is set for the collection kind.
    EXPECT_FALSE(button->isEnabled()); // no rule editor yet
    QString openedOn;
    // The callback gets the rule the picker shows and returns the one picked in the rule editor.
    // Here it returns cj2, and the confirmation accepts it.
    editor->setRuleEditor(GroupKind::Cj, [&](const QString& shown) {
        openedOn = shown;
        return cj2;
    });
    ASSERT_TRUE(button->isEnabled());
    prompts.answers = {true};
    button->click();
    EXPECT_EQ(openedOn, cj1);
    // Opening the rule editor also stores the shown rule as the last collection rule used.
    EXPECT_EQ(settings.base.reccj, cj1.toInt());
    EXPECT_TRUE(prompts.saw(QStringLiteral("使用新选择的采集规则")));
    EXPECT_EQ(control<RulePicker>("CB_rulecj")->ruleName(), QStringLiteral("cj2"));

    // A chosen rule that cannot run is taken all the same, with the reason shown.
    const QString post = QString::number(
        folder.insert(QStringLiteral("rule_post"),
                      {{QStringLiteral("name"), QStringLiteral("w")}, {QStringLiteral("g_id"), 4}}));
    // The picker is reloaded so it lists the publishing rule added after the editor opened.
    control<RulePicker>("CB_rulepost")->load(folder.db());
    control<RulePicker>("CB_rulepost")->choose(post);
    EXPECT_TRUE(prompts.saw(QStringLiteral("发布规则（w）的“发布网址”未设置，请修改！")));
    // This answer is for the question about waiting articles, asked because the collection rule
    // moved from cj1 to cj2.
    prompts.answers = {true}; // the waiting articles of the old rule go
    click("Btn_ok");
    EXPECT_EQ(value(QStringLiteral("SELECT rulecj || '/' || rulepost FROM plan WHERE id=") + planA),
              cj2 + u'/' + post);
    EXPECT_EQ(unpublished(planA), 0);
}

TEST(TimeWindow, StoredWindowsDecodeAndEncode)
{
    const QTime now(12, 34, 56);
    struct Case
    {
        QString stored;
        QTime start, end;
        QString days; // ticked day numbers
    };
    // The cases are: a full window; a start with a leading space and an unreadable end, which
    // falls back to now; times with no day list, which ticks all seven days; and empty text, which
    // gives now, now and all days.
    const Case cases[] = {
        {QStringLiteral("<@autotime@>08:00:00;17:30:00;,1,7,<@/autotime@>"), QTime(8, 0), QTime(17, 30),
         "17"},
        {QStringLiteral("<@autotime@> 8:05;x;,3,<@/autotime@>"), QTime(8, 5), now, "3"},
        {QStringLiteral("<@autotime@>08:00:00;17:30:00<@/autotime@>"), now, now, "1234567"},
        {QString(), now, now, "1234567"},
    };
    for (const Case& c : cases) {
        const TimeWindow w = DecodeTimeWindow(c.stored, now);
        QString days;
        // days[0] is day 1, so the ticked indexes become a string of day numbers such as "17".
        for (int d = 0; d < 7; ++d)
            if (w.days[d])
                days += QString::number(d + 1);
        EXPECT_EQ(w.start, c.start) << c.stored.toStdString();
        EXPECT_EQ(w.end, c.end) << c.stored.toStdString();
        EXPECT_EQ(days, c.days) << c.stored.toStdString();
    }
    const TimeWindow first = DecodeTimeWindow(cases[0].stored, now);
    // Only the well-formed text is encoded back, and it must come back character for character.
    EXPECT_EQ(EncodeTimeWindow(first), cases[0].stored);
}
