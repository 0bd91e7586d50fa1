#include "fakes.h"
#include "run/runcontroller.h"
#include "storage/database.h"
#include "storage/inifile.h"
#include "support/testdb.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlQuery>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace mossgrove;
using namespace mossgrove::test;

namespace {

class ControllerTest : public ::testing::Test
{
protected:
    ControllerTest()
    {
        cj = folder.insert(QStringLiteral("rule_c"),
                           {{QStringLiteral("name"), QStringLiteral("cj")},
                            {QStringLiteral("Urllist"), QStringLiteral("http://127.0.0.1:9/list")},
                            {QStringLiteral("RLlisttitle"), QStringLiteral("<%fileid%>")},
                            {QStringLiteral("pagesname"), QStringLiteral("p1")},
                            {QStringLiteral("pagesitem"), QStringLiteral("<@p1@>正文<@/p1@>")}});
        key = folder.insert(QStringLiteral("rule_key"), {{QStringLiteral("name"), QStringLiteral("k")}});
        post = folder.insert(QStringLiteral("rule_post"),
                             {{QStringLiteral("name"), QStringLiteral("w")},
                              {QStringLiteral("URLpost"), QStringLiteral("http://t/")},
                              {QStringLiteral("ptitle"), QStringLiteral("title")}});
        LoadBaseSettings(folder.db(), settings);
        settings.iniPath = QDir(folder.path()).filePath(QStringLiteral("Mossgrove.ini"));
        useSteps(collection, publishing);
    }

    // A controller on the same run state with other steps.
    void useSteps(CollectionSteps& c, PublishingSteps& p)
    {
        controller = std::make_unique<RunController>(folder.db(), settings, state, view, view, clock, c, p,
                                                     RunHooks{[this] { ++aborts; }, {}, {}});
    }

    QString addPlan(const QString& name, const QVariantMap& extra = {}, bool ticked = true)
    {
        QVariantMap row{{QStringLiteral("name"), name},
                        {QStringLiteral("rulecj"), cj},
                        {QStringLiteral("rulemg"), key},
                        {QStringLiteral("rulepost"), post},
                        {QStringLiteral("plandelay"), 3}};
        row.insert(extra);
        const QString id = QString::number(folder.insert(QStringLiteral("plan"), row));
        view.plans << id;
        view.checked[id] = ticked;
        return id;
    }

    int addArticle(const QString& planId, const QString& title = QStringLiteral("t"))
    {
        return folder.insert(QStringLiteral("list"),
                             {{QStringLiteral("planid"), planId.toInt()},
                              {QStringLiteral("title"), title},
                              {QStringLiteral("link"), QStringLiteral("http://s/") + title}});
    }

    QVariantMap row(int id)
    {
        QSqlQuery q(folder.db());
        q.exec(QStringLiteral("SELECT errflag, actionflag, postflag, chkflag FROM list WHERE id=%1").arg(id));
        q.next();
        return {{QStringLiteral("errflag"), q.value(0).toInt()},
                {QStringLiteral("actionflag"), ReadBool(q.value(1))},
                {QStringLiteral("postflag"), ReadBool(q.value(2))},
                {QStringLiteral("chkflag"), ReadBool(q.value(3))}};
    }

    // Ticks the one-second timer n times, letting queued stages run after each tick.
    void tick(int n = 1)
    {
        for (int i = 0; i < n; ++i) {
            controller->Tick();
            QCoreApplication::sendPostedEvents();
        }
    }

    TestFolder folder;
    ProgramSettings settings;
    RecordingView view;
    FakeClock clock;
    RecordingLog log;
    ScriptedCollection collection;
    ScriptedPublishing publishing;
    RunState state;
    std::unique_ptr<RunController> controller;
    int cj = 0, key = 0, post = 0, aborts = 0;
};

} // namespace

TEST_F(ControllerTest, PlanRotationFollowsTreeOrder)
{
    const QString p1 = addPlan(QStringLiteral("P1"));
    const QString p2 = addPlan(QStringLiteral("P2"));
    const QString p3 = addPlan(QStringLiteral("P3"));
    controller->state().stop = false;
    controller->state().currentPlanId = p2;
    controller->SelectNextPlan();
    EXPECT_EQ(controller->state().currentPlanId, p3);
    controller->SelectNextPlan();
    EXPECT_EQ(controller->state().currentPlanId, p1);

    // The current plan was unticked: the plan that followed its position is taken.
    controller->state().currentPlanId = p2;
    view.checked[p2] = false;
    controller->SelectNextPlan();
    EXPECT_EQ(controller->state().currentPlanId, p3);

    // A ticked plan selected in the tree goes first, once.
    view.checked[p2] = true;
    view.selected = p1;
    controller->state().currentPlanId = p1;
    controller->SelectNextPlan();
    EXPECT_EQ(controller->state().currentPlanId, p1);
    EXPECT_TRUE(view.selected.isEmpty());
    controller->SelectNextPlan();
    EXPECT_EQ(controller->state().currentPlanId, p2);
    EXPECT_EQ(view.shownCurrent, p2);
}

TEST_F(ControllerTest, NoTickedPlan)
{
    addPlan(QStringLiteral("P1"), {}, false);
    controller->StartAuto();
    EXPECT_TRUE(log.contains(QStringLiteral("\r\n提示：请选择工作方案"), LogColour::Red));
    EXPECT_TRUE(controller->state().currentPlanId.isEmpty());
    EXPECT_FALSE(controller->state().autoMode);
    EXPECT_FALSE(controller->state().busy);
    EXPECT_EQ(view.caption, QStringLiteral("MV采集2 最终版 v2.7"));
    tick();
    EXPECT_TRUE(view.buttons.start);
    EXPECT_FALSE(view.buttons.stop);
}

TEST_F(ControllerTest, DayQuotaAcrossDaysInBothModes)
{
    const QString p = addPlan(QStringLiteral("P"), {{QStringLiteral("dayaction"), 2}});
    // Checks alone never use up a run.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(controller->CheckDayQuota(p, true));
    EXPECT_TRUE(controller->CheckDayQuota(p, false));
    EXPECT_TRUE(controller->CheckDayQuota(p, true));
    EXPECT_TRUE(controller->CheckDayQuota(p, false));
    EXPECT_FALSE(controller->CheckDayQuota(p, true));
    EXPECT_FALSE(controller->CheckDayQuota(p, false));
    EXPECT_EQ(
        IniFile(settings.iniPath).readInteger(QStringLiteral("planday"), QStringLiteral("plan") + p, -1), 0);

    clock.time = clock.time.addDays(1);
    EXPECT_TRUE(controller->CheckDayQuota(p, true));
    EXPECT_TRUE(controller->CheckDayQuota(p, false));
    EXPECT_TRUE(controller->CheckDayQuota(p, false));
    EXPECT_FALSE(controller->CheckDayQuota(p, false));

    const QString unlimited = addPlan(QStringLiteral("U"));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(controller->CheckDayQuota(unlimited, false));
    EXPECT_FALSE(controller->CheckDayQuota(QString(), true));
}

TEST_F(ControllerTest, TimeWindowTicksAndUnticks)
{
    const QString other = addPlan(QStringLiteral("A"));
    const QString timed = addPlan(
        QStringLiteral("B"),
        {{QStringLiteral("istime"), 1},
         {QStringLiteral("autotime"), QStringLiteral("<@autotime@>08:00:00;18:00:00;,2,<@/autotime@>")}},
        false);
    LoadBaseSettings(folder.db(), settings);
    ASSERT_EQ(settings.base.timedPlans, QStringLiteral(",%1,").arg(timed));

    clock.time = QDateTime(QDate(2026, 12, 7), QTime(7, 59, 55)); // Monday
    tick(10);
    EXPECT_FALSE(view.isPlanChecked(timed));

    clock.time = QDateTime(QDate(2026, 12, 7), QTime(8, 0, 5));
    tick(10);
    EXPECT_TRUE(view.isPlanChecked(timed));
    EXPECT_TRUE(controller->state().autoMode);

    // Pausing the timer suspends the checks.
    controller->state().currentPlanId = timed;
    clock.time = QDateTime(QDate(2026, 12, 7), QTime(18, 0, 5));
    view.paused = true;
    controller->state().autoMode = false;
    tick(10);
    EXPECT_TRUE(view.isPlanChecked(timed));

    view.paused = false;
    tick(1);
    EXPECT_FALSE(view.isPlanChecked(timed));
    EXPECT_EQ(controller->state().currentPlanId, other);

    // Not on a Tuesday.
    clock.time = QDateTime(QDate(2026, 12, 8), QTime(9, 0));
    tick(10);
    EXPECT_FALSE(view.isPlanChecked(timed));
}

TEST_F(ControllerTest, AutoRunPublishesUntilPostnumEndsTheTurn)
{
    const QString p = addPlan(QStringLiteral("P"), {{QStringLiteral("postnum"), 2}});
    const int a1 = addArticle(p, QStringLiteral("a1"));
    const int a2 = addArticle(p, QStringLiteral("a2"));
    const int a3 = addArticle(p, QStringLiteral("a3"));
    controller->StartAuto();
    ASSERT_TRUE(controller->state().autoMode);
    EXPECT_EQ(controller->state().currentPlanId, p);
    EXPECT_FALSE(controller->state().planTurnOver);

    // plandelay is 3 seconds: an article every four ticks (the counter must exceed it).
    tick(1);
    EXPECT_TRUE(row(a1)[QStringLiteral("postflag")].toBool());
    tick(4);
    EXPECT_TRUE(row(a2)[QStringLiteral("postflag")].toBool());
    EXPECT_TRUE(controller->state().planTurnOver);
    EXPECT_TRUE(
        log.contains(QStringLiteral("\r\n状态：已达到本次方案文章发布最大执行数量"), LogColour::Black));
    tick(8);
    EXPECT_FALSE(row(a3)[QStringLiteral("actionflag")].toBool());

    // After delaytime (30 s) the next turn starts with a list stage, which finds no list content.
    tick(25);
    EXPECT_TRUE(log.contains(QStringLiteral("状态：未获得列表内容，操作停止！"), LogColour::Black));
    EXPECT_EQ(controller->state().failedAccessCount, 1);
    EXPECT_FALSE(controller->state().planTurnOver);
    EXPECT_TRUE(view.buttons.stop);
    EXPECT_FALSE(view.buttons.start);
}

TEST_F(ControllerTest, TimerQueuesStagesInsteadOfRunningThemInline)
{
    const QString p = addPlan(QStringLiteral("P"));
    const int a = addArticle(p);
    controller->StartAuto();
    controller->Tick();
    EXPECT_TRUE(controller->state().busy);
    EXPECT_FALSE(row(a)[QStringLiteral("actionflag")].toBool());
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(row(a)[QStringLiteral("actionflag")].toBool());
    EXPECT_FALSE(controller->state().busy);
}

TEST_F(ControllerTest, ArticleStepFailuresWriteTheirCodes)
{
    struct Case
    {
        const char* what;
        std::function<void(ScriptedCollection&, ScriptedPublishing&)> script;
        QVariantMap plan;
        bool reply;
        int errflag;
        bool postflag, chkflag, result;
    };
    const Case cases[] = {
        {"pages", [](auto& c, auto&) { c.pages = false; }, {}, false, 2, false, false, false},
        {"title", [](auto& c, auto&) { c.title = 1; }, {}, false, 3, false, false, false},
        {"title word test", [](auto& c, auto&) { c.title = 2; }, {}, false, 3, false, true, false},
        {"duplicate", [](auto&, auto& p) { p.duplicateCode = 1; }, {}, false, 1, true, false, false},
        {"no check answer", [](auto&, auto& p) { p.duplicateCode = 4; }, {}, false, 4, false, false, false},
        {"items", [](auto& c, auto&) { c.items = 2; }, {}, false, 6, false, true, false},
        {"download", [](auto&, auto& p) { p.download = false; }, {}, false, 7, false, false, false},
        {"download forced",
         [](auto&, auto& p) { p.download = false; },
         {{QStringLiteral("forcepost"), 1}},
         false,
         0,
         true,
         false,
         true},
        // The article is on the target by then: it stays recorded as published.
        {"upload after", [](auto&, auto& p) { p.upload = false; }, {}, false, 8, true, false, false},
        {"upload first",
         [](auto&, auto& p) { p.upload = false; },
         {{QStringLiteral("postsort"), 1}},
         false,
         8,
         false,
         false,
         false},
        {"publish", [](auto&, auto& p) { p.publish = false; }, {}, false, 9, false, false, false},
        {"reply", [](auto&, auto& p) { p.reply = false; }, {}, true, 10, false, false, false},
        {"success", [](auto&, auto&) {}, {}, false, 0, true, false, true},
    };
    for (const Case& c : cases) {
        collection = ScriptedCollection();
        publishing = ScriptedPublishing();
        c.script(collection, publishing);
        folder.exec(
            QStringLiteral("UPDATE rule_post SET isreply=%1, URLreply='http://t/r'").arg(c.reply ? 1 : 0));
        const QString p = addPlan(QString::fromUtf8(c.what), c.plan);
        const int a = addArticle(p);
        controller->state().currentPlanId = p;
        const bool ok = controller->ProcessArticle(QString::number(a));
        const QVariantMap r = row(a);
        EXPECT_EQ(ok, c.result) << c.what;
        EXPECT_EQ(r[QStringLiteral("errflag")].toInt(), c.errflag) << c.what;
        EXPECT_TRUE(r[QStringLiteral("actionflag")].toBool()) << c.what;
        EXPECT_EQ(r[QStringLiteral("postflag")].toBool(), c.postflag) << c.what;
        EXPECT_EQ(r[QStringLiteral("chkflag")].toBool(), c.chkflag) << c.what;
    }
    // Files first: the upload runs before publishing.
    publishing = ScriptedPublishing();
    collection = ScriptedCollection();
    const QString p = addPlan(QStringLiteral("order"), {{QStringLiteral("postsort"), 1}});
    controller->ProcessArticle(QString::number(addArticle(p)));
    EXPECT_EQ(publishing.calls, QStringList({"check", "download", "upload", "publish"}));
}

TEST_F(ControllerTest, StopDuringAStageWritesNoResult)
{
    const QString p = addPlan(QStringLiteral("P"));
    const int a = addArticle(p);
    collection.duringPages = [this] { controller->Stop(); };
    controller->StartAuto();
    tick(1);
    EXPECT_TRUE(log.containsEnding(QStringLiteral("\r\n提示：操作中断")));
    EXPECT_TRUE(log.contains(QStringLiteral("执行：停止工作"), LogColour::Grey));
    EXPECT_EQ(aborts, 1);
    EXPECT_FALSE(row(a)[QStringLiteral("actionflag")].toBool());
    EXPECT_FALSE(controller->state().autoMode);
    EXPECT_FALSE(controller->state().busy);

    // A picture failed but the plan publishes anyway: a stop after that still writes nothing.
    collection.duringPages = nullptr;
    publishing.download = false;
    publishing.publish = false;
    publishing.duringPublish = [this] { controller->Stop(); };
    const QString forced = addPlan(QStringLiteral("F"), {{QStringLiteral("forcepost"), 1}});
    const int b = addArticle(forced);
    controller->state().currentPlanId = forced;
    EXPECT_FALSE(controller->ProcessArticle(QString::number(b)));
    EXPECT_EQ(row(b)[QStringLiteral("errflag")].toInt(), 0);
    EXPECT_FALSE(row(b)[QStringLiteral("actionflag")].toBool());
    EXPECT_TRUE(log.contains(QStringLiteral("状态：已停止，本文留待下次处理"), LogColour::Blue));
}

TEST_F(ControllerTest, StartIsRefusedWhileAManualStageRuns)
{
    const QString p = addPlan(QStringLiteral("P"));
    const int a = addArticle(p);
    collection.duringPages = [this] { controller->StartAuto(); };
    controller->state().currentPlanId = p;
    EXPECT_TRUE(controller->ManualArticleStage());
    EXPECT_EQ(view.messages, QStringList{QStringLiteral("正在执行采集，请停止后使用本项！")});
    EXPECT_FALSE(controller->state().autoMode);
    EXPECT_FALSE(log.containsEnding(QStringLiteral("执行：采集目录开始")));
    EXPECT_TRUE(row(a)[QStringLiteral("postflag")].toBool());
}

TEST_F(ControllerTest, AnExceptionInTheListStageEndsTheRun)
{
    addPlan(QStringLiteral("P"));
    collection.duringListPage = [] { throw std::runtime_error("list broke"); };
    controller->StartAuto(); // no article yet: the list stage runs at once
    EXPECT_TRUE(log.contains(QStringLiteral("警告：list broke"), LogColour::Red));
    EXPECT_FALSE(controller->state().busy);
    EXPECT_TRUE(controller->state().stop);

    // The timer's turn-over stage is guarded too, and automatic operation goes on.
    log.lines.clear();
    controller->state().autoMode = true;
    controller->state().planTurnOver = true;
    tick(31);
    EXPECT_TRUE(log.contains(QStringLiteral("警告：list broke"), LogColour::Red));
    EXPECT_TRUE(log.contains(QStringLiteral("\r\n状态：等待下一个操作……"), LogColour::Black));
    EXPECT_FALSE(controller->state().busy);
}

TEST_F(ControllerTest, ShutdownWaitsForTheRunningStage)
{
    const QString p = addPlan(QStringLiteral("P"));
    const int a = addArticle(p);
    bool closed = false;
    collection.duringPages = [&] {
        controller->Shutdown([&] { closed = true; });
        // Still inside the stage: nothing may be torn down yet.
        EXPECT_FALSE(closed);
    };
    controller->state().currentPlanId = p;
    EXPECT_FALSE(controller->ManualArticleStage());
    EXPECT_TRUE(closed);
    EXPECT_FALSE(row(a)[QStringLiteral("actionflag")].toBool());

    // With no stage running the shutdown completes at once.
    bool idleClosed = false;
    controller->Shutdown([&] { idleClosed = true; });
    EXPECT_TRUE(idleClosed);
}

TEST_F(ControllerTest, WatchdogMarksASilentRequestTimedOut)
{
    settings.networkTimeout = 2;
    controller->state().busy = true;
    for (int i = 0; i < 7; ++i)
        controller->Tick();
    EXPECT_FALSE(controller->state().timedOut);
    EXPECT_EQ(controller->state().watchdogCounter, 7);
    controller->Tick();
    EXPECT_TRUE(controller->state().timedOut);
    EXPECT_EQ(controller->state().watchdogCounter, 0);
}

TEST_F(ControllerTest, TickingAPlanChecksItsRules)
{
    const QString good = addPlan(QStringLiteral("good"), {}, false);
    const QString broken =
        addPlan(QStringLiteral("broken"), {{QStringLiteral("rulepost"), QVariant()}}, false);
    view.checked[broken] = true;
    controller->OnPlanChecked(broken, true);
    EXPECT_FALSE(view.isPlanChecked(broken));
    EXPECT_TRUE(
        log.contains(QStringLiteral("\r\n警告：方案（broken）的“发布规则”未设置，请修改！"), LogColour::Red));
    // Each refusal brings the work log with its reason to the front, not only the first.
    view.checked[broken] = true;
    controller->OnPlanChecked(broken, true);
    EXPECT_EQ(view.workLogShown, 2);

    view.checked[good] = true;
    view.selected = good;
    controller->OnPlanChecked(good, true);
    EXPECT_TRUE(view.isPlanChecked(good));
    EXPECT_EQ(controller->state().currentPlanId, good);
}

// Before any stage has loaded a plan, automatic operation waits the interval of the plan
// it is about to run, not a fixed start value.
TEST_F(ControllerTest, FirstAutomaticStageWaitsTheIntervalOfItsPlan)
{
    const QString p = addPlan(QStringLiteral("P"), {{QStringLiteral("plandelay"), 2}});
    const int a = addArticle(p);
    controller->state().currentPlanId = p;
    controller->ToggleAutoFromTray(false); // automatic operation on, as at a start with /auto
    tick(2);
    EXPECT_FALSE(row(a)[QStringLiteral("actionflag")].toBool());
    tick(1);
    EXPECT_TRUE(row(a)[QStringLiteral("actionflag")].toBool());

    // With no plan current the first stage only ends the turn, at once.
    controller->state().currentPlanId.clear();
    controller->state().planIntervalKnown = false;
    controller->state().planTurnOver = false;
    tick(1);
    EXPECT_TRUE(controller->state().planTurnOver);
}

class StoringCollection : public ScriptedCollection
{
public:
    bool store = true;
    QString FetchListPage(TRDataFile&) override { return QStringLiteral("<a href=1>"); }
    QString ExtractListArea(TRDataFile&, const QString& page) override { return page; }
    bool ExtractListItems(TRDataFile&, const QString&, ListItems& items) override
    {
        items.links << QStringLiteral("http://s/1");
        items.titles << QStringLiteral("t");
        items.thumbnails << QString();
        return true;
    }
    bool StoreListItems(TRDataFile&, const TRDataPlan&, const ListItems&) override { return store; }
};

TEST_F(ControllerTest, ListStageTellsWhetherItCompleted)
{
    const QString p = addPlan(QStringLiteral("P"));
    view.selected = p;
    StoringCollection storing;
    useSteps(storing, publishing);
    EXPECT_TRUE(controller->ManualListStage());
    storing.store = false; // the articles found could not be stored
    EXPECT_FALSE(controller->ManualListStage());
    useSteps(collection, publishing); // no list page
    EXPECT_FALSE(controller->ManualListStage());
    EXPECT_TRUE(log.contains(QStringLiteral("状态：未获得列表内容，操作停止！"), LogColour::Black));
}
