/*
 * Tests of the main work window over a seeded program folder: ticking and selecting plans, closing
 * while a collection stage runs, automatic start, the plan and intermediate rule editors,
 * exceptions reaching the event loop, window placement, openable links and first-start notices.
 * MainWindowTest builds the folder's rules, two plan groups, three plans and their articles, and
 * open() then starts the session and shows the window over it. Modal editors are driven by
 * QTimer::singleShot(0) callbacks queued before the call that opens them, because they only run
 * inside the modal window's own event loop. Teardown must destroy the window before it closes the
 * session.
 */
#include "config/frm_plan.h"
#include "config/frm_pz_mg.h"
#include "config/grouptree.h"
#include "main/application.h"
#include "main/frm_work.h"
#include "main/infotabs.h"
#include "main/logpane.h"
#include "main/plantree.h"
#include "main/windowplacement.h"
#include "main/worklist.h"
#include "main/worklistmodel.h"
#include "run/fakes.h"
#include "run/runcontroller.h"
#include "run/session.h"
#include "storage/database.h"
#include "storage/inifile.h"
#include "support/testdb.h"
#include "ui/scriptedprompts.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QSqlQuery>
#include <QTextBlock>
#include <QTimer>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace mossgrove;

namespace {

// Collection steps whose list page fetch runs a test's code in the middle of a stage.
class InterruptedCollection : public test::EmptyCollection
{
public:
    // Set by a test and run on each list page fetch; while it is empty the fetch only returns.
    std::function<void()> duringFetch;
    // Returns an empty string after running the hook, so a test can act while the stage is still
    // on the call stack.
    QString FetchListPage(TRDataFile&) override
    {
        if (duringFetch)
            duringFetch();
        return {};
    }
};

// Two plan groups with three plans: "甲" and "乙" in the first, "丙" in the second.
// "乙" has no publishing rule.
class MainWindowTest : public ::testing::Test
{
protected:
    // Seeds a collection rule, an intermediate rule and a publishing rule, which each plan then
    // links to by id.
    MainWindowTest()
    {
        const int cj = folder.insert(QStringLiteral("rule_c"),
                                     {{QStringLiteral("name"), QStringLiteral("cj")},
                                      {QStringLiteral("Urllist"), QStringLiteral("http://127.0.0.1:9/list")},
                                      {QStringLiteral("RLlisttitle"), QStringLiteral("<%fileid%>")},
                                      {QStringLiteral("pagesname"), QStringLiteral("p1")},
                                      {QStringLiteral("pagesitem"), QStringLiteral("<@p1@>正文<@/p1@>")}});
        const int key =
            folder.insert(QStringLiteral("rule_key"), {{QStringLiteral("name"), QStringLiteral("k")}});
        const int post = folder.insert(QStringLiteral("rule_post"),
                                       {{QStringLiteral("name"), QStringLiteral("w")},
                                        {QStringLiteral("URLpost"), QStringLiteral("http://t/")},
                                        {QStringLiteral("ptitle"), QStringLiteral("title")}});
        // Renames the folder's existing plan group; the plan lambda below takes it to have id 1.
        folder.exec(QStringLiteral("UPDATE glist SET g_name='新闻' WHERE g_type='plan'"));
        const int second =
            folder.insert(QStringLiteral("glist"), {{QStringLiteral("g_name"), QStringLiteral("生活")},
                                                    {QStringLiteral("g_type"), QStringLiteral("plan")}});
        // Adds a plan to group 1 or to the second group and returns its id as a string, the form
        // the tree and the controller state use; only complete plans get the publishing rule.
        const auto plan = [&](const QString& name, int group, bool complete) {
            QVariantMap row{{QStringLiteral("name"), name},
                            {QStringLiteral("g_id"), group == 1 ? 1 : second},
                            {QStringLiteral("rulecj"), cj},
                            {QStringLiteral("rulemg"), key}};
            if (complete)
                row.insert(QStringLiteral("rulepost"), post);
            return QString::number(folder.insert(QStringLiteral("plan"), row));
        };
        planA = plan(QStringLiteral("甲"), 1, true);
        planB = plan(QStringLiteral("乙"), 1, false);
        planC = plan(QStringLiteral("丙"), 2, true);
        // Plan 甲 gets three articles: one unposted, one posted and one with actionflag=1; the grid
        // is expected to list the first two and skip the processed one.
        for (const auto& [title, posted] :
             {std::pair{QStringLiteral("第一篇"), false}, {QStringLiteral("第二篇"), true}})
            folder.insert(QStringLiteral("list"), {{QStringLiteral("planid"), planA.toInt()},
                                                   {QStringLiteral("title"), title},
                                                   {QStringLiteral("postflag"), posted ? 1 : 0}});
        folder.insert(QStringLiteral("list"), {{QStringLiteral("planid"), planA.toInt()},
                                               {QStringLiteral("title"), QStringLiteral("已处理")},
                                               {QStringLiteral("actionflag"), 1}});
    }

    void open(WorkWindowOptions options = {})
    {
        QString error;
        ASSERT_TRUE(session.open(&error)) << error.toStdString();
        window = std::make_unique<TFrm_work>(session, options);
        window->show();
    }

    // The Info pane, where warnings, errors and notices are written.
    LogPane& workLog() const { return *window->infoTabs()->pane(Pane::Info); }

    // The work log line holding text, or an invalid block.
    QTextBlock logLine(const QString& text) const
    {
        // Scans the whole document and returns the first line whose full text is equal, so the
        // expected line must match exactly.
        for (QTextBlock b = workLog().document()->firstBlock(); b.isValid(); b = b.next()) {
            if (b.text() == text)
                return b;
        }
        return {};
    }

    QString iniPath() const { return QDir(folder.path()).filePath(QStringLiteral("Mossgrove.ini")); }

    // The window is reset first because it was built over the session, which is then closed.
    ~MainWindowTest() override
    {
        window.reset();
        session.close();
    }

    test::TestFolder folder;
    // Declared after folder so that folder.path() is ready when the session is built.
    AppSession session{folder.path(), {QStringLiteral("mossgrove")}};
    std::unique_ptr<TFrm_work> window;
    QString planA, planB, planC;
};

// A set, so the check ignores the tree's order and any grouping of plans.
QSet<QString> planIdSet(const PlanTree& tree)
{
    const QStringList ids = tree.planIds();
    return {ids.begin(), ids.end()};
}

} // namespace

TEST_F(MainWindowTest, TickingAPlanChecksItAndSelectingItShowsItsArticles)
{
    open();
    PlanTree& tree = *window->planTree();
    ASSERT_EQ(tree.topLevelItemCount(), 2);
    EXPECT_EQ(tree.topLevelItem(0)->childCount() + tree.topLevelItem(1)->childCount(), 3);
    EXPECT_EQ(planIdSet(tree), (QSet<QString>{planA, planB, planC}));

    // A plan whose rules are incomplete does not stay ticked, and the log says why.
    tree.planItem(planB)->setCheckState(0, Qt::Checked);
    // The tick is refused because plan 乙 has no publishing rule.
    EXPECT_FALSE(tree.isPlanChecked(planB));
    const QTextBlock warning = logLine(QStringLiteral("警告：方案（乙）的“发布规则”未设置，请修改！"));
    ASSERT_TRUE(warning.isValid()) << workLog().toPlainText().toStdString();
    // Warnings are written in pure red, checked on the line's first fragment.
    EXPECT_EQ(warning.begin().fragment().charFormat().foreground().color(), QColor(255, 0, 0));
    EXPECT_EQ(window->infoTabs()->currentWidget(), &workLog());

    // A complete plan stays ticked; selecting it makes it current, drawn in red, and
    // the grid lists its unprocessed articles.
    tree.planItem(planA)->setCheckState(0, Qt::Checked);
    EXPECT_TRUE(tree.isPlanChecked(planA));
    // Only a ticked plan becomes current when selected, as the end of this test shows for an
    // unticked plan.
    tree.setCurrentItem(tree.planItem(planA));
    EXPECT_EQ(window->controller().state().currentPlanId, planA);
    EXPECT_EQ(tree.planItem(planA)->foreground(0).color(), QColor(Qt::red));
    EXPECT_NE(tree.planItem(planC)->foreground(0).color(), QColor(Qt::red));

    const WorkListModel& grid = *window->workModel();
    ASSERT_EQ(grid.rowCount(), 2);
    // Numbers count from 1, so the second row shows 2.
    EXPECT_EQ(grid.data(grid.index(1, WorkListModel::Number)).toInt(), 2);
    EXPECT_EQ(grid.data(grid.index(0, WorkListModel::Title)).toString(), QStringLiteral("第一篇"));
    EXPECT_EQ(grid.data(grid.index(0, WorkListModel::Posted)).toString(), QStringLiteral("No"));
    EXPECT_EQ(grid.data(grid.index(1, WorkListModel::Posted)).toString(), QStringLiteral("Yes"));
    EXPECT_EQ(grid.data(grid.index(1, WorkListModel::Posted), Qt::ForegroundRole).value<QBrush>().color(),
              QColor(Qt::blue));
    // Unposted rows carry no foreground at all, so they keep the view's default colour.
    EXPECT_FALSE(grid.data(grid.index(0, WorkListModel::Posted), Qt::ForegroundRole).isValid());

    // Selecting an unticked plan shows its articles but leaves no plan current.
    tree.setCurrentItem(tree.planItem(planC));
    // Plan 丙 has no articles and is not ticked, so nothing is current and the grid is empty.
    EXPECT_TRUE(window->controller().state().currentPlanId.isEmpty());
    EXPECT_EQ(grid.rowCount(), 0);
}

// Closing while a stage runs must wait until the stage has returned before it saves ticks and
// placement and emits closed.
TEST_F(MainWindowTest, ClosingSavesTicksAndPlacementOnlyAfterTheStageUnwound)
{
    InterruptedCollection collection;
    WorkWindowOptions options;
    options.collection = &collection;
    open(options);
    window->setPlanChecked(planA, true);
    window->setPlanChecked(planC, true);

    int closedSignals = 0;
    QObject::connect(window.get(), &TFrm_work::closed, [&] { ++closedSignals; });
    bool stageSawClose = false;
    // Runs inside the fetch: the close request must set the stop flag, and even after posted
    // events are flushed the closing must not be done yet.
    collection.duringFetch = [&] {
        window->close();
        // The stage is still running: nothing may be saved or released yet.
        stageSawClose = window->controller().state().stop && !window->closingDone() && closedSignals == 0;
        QCoreApplication::sendPostedEvents();
        stageSawClose = stageSawClose && !window->closingDone();
    };
    // The click runs the stage synchronously, so the hook has already run when the click returns.
    window->findChild<QPushButton*>(QStringLiteral("Btn_dol"))->click();
    EXPECT_TRUE(stageSawClose);
    EXPECT_EQ(closedSignals, 0);

    // Once the stage has unwound, flushing the posted events finishes the close: exactly one
    // closed signal, and the window is hidden.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(closedSignals, 1);
    EXPECT_TRUE(window->closingDone());
    EXPECT_FALSE(window->isVisible());

    QSqlQuery q(folder.db());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT recplansel FROM base")) && q.next());
    // recplansel is comma-separated and may begin with a comma, as in ",A,C", hence
    // SkipEmptyParts; both lists are sorted because the saved order is not fixed.
    QStringList saved = q.value(0).toString().split(u',', Qt::SkipEmptyParts);
    saved.sort();
    QStringList expected{planA, planC};
    expected.sort();
    EXPECT_EQ(saved, expected);
    const IniFile ini(iniPath());
    // The keys are spelt "Width" and "height", matching what the placement code reads.
    EXPECT_EQ(ini.readInteger(QStringLiteral("show"), QStringLiteral("Width"), 0), window->width());
    EXPECT_EQ(ini.readInteger(QStringLiteral("show"), QStringLiteral("height"), 0), window->height());
}

TEST_F(MainWindowTest, AutomaticStartRestoresTicksAndCurrentPlan)
{
    // Turns on automatic start with plans 甲 and 丙 saved as ticked and 甲 saved as current in the
    // ini file.
    folder.exec(QStringLiteral("UPDATE base SET isauto=1, recplansel=',%1,%2'").arg(planA, planC));
    IniFile(iniPath()).writeString(QStringLiteral("base"), QStringLiteral("curplanid"), planA);
    open();
    EXPECT_TRUE(window->isPlanChecked(planA));
    EXPECT_TRUE(window->isPlanChecked(planC));
    EXPECT_FALSE(window->isPlanChecked(planB));
    EXPECT_EQ(window->controller().state().currentPlanId, planA);
    EXPECT_TRUE(window->controller().state().autoMode);
    // In automatic mode the start button is disabled and the stop button enabled.
    EXPECT_FALSE(window->findChild<QPushButton*>(QStringLiteral("Btn_auto"))->isEnabled());
    EXPECT_TRUE(window->findChild<QPushButton*>(QStringLiteral("Btn_stop"))->isEnabled());
    // Plan 甲's two unprocessed articles are shown at start.
    EXPECT_EQ(window->workModel()->rowCount(), 2);
    // The saved current plan is used once.
    EXPECT_TRUE(IniFile(iniPath()).readString(QStringLiteral("base"), QStringLiteral("curplanid")).isEmpty());
}

TEST_F(MainWindowTest, PlanEditorOpensOnTheClickedPlanAndTicksSurviveIt)
{
    open();
    window->setPlanChecked(planA, true);
    window->setPlanChecked(planC, true);
    QString shownPlan;
    // Queued before the double click; it runs in the plan editor's modal loop, records the plan
    // the editor selected, then adds a plan and confirms.
    QTimer::singleShot(0, [&] {
        auto* editor = qobject_cast<TFrm_plan*>(QApplication::activeModalWidget());
        ASSERT_TRUE(editor);
        EXPECT_EQ(editor->windowTitle(), QStringLiteral("方案设定"));
        shownPlan = editor->tree()->selectedRowId();
        editor->findChild<QPushButton*>(QStringLiteral("Btn_new"))->click();
        editor->findChild<QPushButton*>(QStringLiteral("Btn_ok"))->click();
    });
    PlanTree& tree = *window->planTree();
    emit tree.itemDoubleClicked(tree.planItem(planC), 0);
    EXPECT_EQ(shownPlan, planC);
    // The modal guard is cleared once the editor has closed.
    EXPECT_FALSE(window->controller().state().modalGuard);
    // The tree was read again: the new plan is there, and the ticks are as they were.
    EXPECT_EQ(tree.planIds().size(), 4);
    EXPECT_TRUE(tree.isPlanChecked(planA));
    EXPECT_TRUE(tree.isPlanChecked(planC));
    EXPECT_FALSE(tree.isPlanChecked(planB));
}

TEST_F(MainWindowTest, IntermediateRuleEditorOpensFromTheMenuAndFromThePlanEditor)
{
    open();
    // The scripted prompts answer the confirmation about using the new intermediate rule with yes.
    test::ScriptedPrompts prompts;
    QAction* item = nullptr;
    // The loop has no break, so the last action with that text is the one taken.
    for (QAction* action : window->findChildren<QAction*>()) {
        if (action->text() == QStringLiteral("中间配置"))
            item = action;
    }
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->isEnabled());
    QString title;
    QTimer::singleShot(0, [&] {
        auto* editor = qobject_cast<TFrm_pz_mg*>(QApplication::activeModalWidget());
        ASSERT_TRUE(editor);
        title = editor->windowTitle();
        editor->findChild<QPushButton*>(QStringLiteral("Btn_cancel"))->click();
    });
    item->trigger();
    EXPECT_EQ(title, QStringLiteral("中间配置"));

    // A rule made in the editor behind the plan editor's button becomes the plan's rule.
    prompts.answers = {true};
    QString made;
    // The outer callback runs in the plan editor's loop and queues the inner one before clicking
    // Btn_mg, so the inner one runs in the intermediate editor's nested loop; Btn_ok of the plan
    // editor is clicked only after that nested editor returns.
    QTimer::singleShot(0, [&] {
        auto* plans = qobject_cast<TFrm_plan*>(QApplication::activeModalWidget());
        ASSERT_TRUE(plans);
        QTimer::singleShot(0, [&] {
            auto* editor = qobject_cast<TFrm_pz_mg*>(QApplication::activeModalWidget());
            ASSERT_TRUE(editor);
            editor->findChild<QPushButton*>(QStringLiteral("Btn_new"))->click();
            made = editor->tree()->selectedRowId();
            editor->findChild<QPushButton*>(QStringLiteral("Btn_ok"))->click();
        });
        plans->findChild<QPushButton*>(QStringLiteral("Btn_mg"))->click();
        plans->findChild<QPushButton*>(QStringLiteral("Btn_ok"))->click();
    });
    PlanTree& tree = *window->planTree();
    emit tree.itemDoubleClicked(tree.planItem(planA), 0);
    ASSERT_FALSE(made.isEmpty());
    EXPECT_TRUE(prompts.saw(QStringLiteral("使用新选择的中间规则")));
    QSqlQuery q(folder.db());
    // The plan's rulemg must now be the id of the rule made in the nested editor.
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT rulemg FROM plan WHERE id=") + planA) && q.next());
    EXPECT_EQ(q.value(0).toString(), made);
}

TEST_F(MainWindowTest, ExceptionReachingTheEventLoopIsLoggedInRed)
{
    open();
    // Every event sent to this object throws, so the exception reaches the application's event
    // dispatch.
    struct Thrower : QObject
    {
        bool event(QEvent*) override { throw std::runtime_error("磁盘已满"); }
    } thrower;
    QEvent event(QEvent::User);
    // The dispatch returns false, and the error line names the exception type in parentheses
    // before its message.
    EXPECT_FALSE(QCoreApplication::sendEvent(&thrower, &event));
    const QTextBlock line = logLine(QStringLiteral("错误：(std::runtime_error)磁盘已满"));
    ASSERT_TRUE(line.isValid()) << workLog().toPlainText().toStdString();
    EXPECT_EQ(line.begin().fragment().charFormat().foreground().color(), QColor(255, 0, 0));
}

TEST(WindowPlacement, StoredPlacementIsUsedOnlyWhereItCanBeSeen)
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    const QSize designed(400, 300);
    // One placement case: the ini text of the show section, the expected size and whether the
    // stored position is kept.
    struct Case
    {
        const char* name;
        QString ini; // the "show" section's lines
        QSize size;
        bool atStoredPos; // otherwise centred
    };
    // No ini gives the designed 400x300 centred; a full entry gives 500x350 at (30,20); width
    // alone gives 500x300 centred; a left of 90000 keeps the size but is centred, since that
    // position is on no screen.
    const Case cases[] = {
        {"no ini", {}, designed, false},
        {"stored", QStringLiteral("Top=20\nLeft=30\nWidth=500\nheight=350\n"), QSize(500, 350), true},
        {"width only: centred", QStringLiteral("Top=20\nLeft=30\nWidth=500\n"), QSize(500, 300), false},
        {"off every screen", QStringLiteral("Top=20\nLeft=90000\nWidth=500\nheight=350\n"), QSize(500, 350),
         false},
    };
    for (const Case& c : cases) {
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath(QStringLiteral("Mossgrove.ini"));
        if (!c.ini.isEmpty()) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(QByteArray("[show]\n") + c.ini.toUtf8());
        }
        QWidget w;
        // Every case expects an empty result from the restore call.
        EXPECT_TRUE(RestoreWindowPlacement(w, path, designed).isEmpty()) << c.name;
        EXPECT_EQ(w.size(), c.size) << c.name;
        if (c.atStoredPos)
            EXPECT_EQ(w.pos(), QPoint(30, 20)) << c.name;
        else
            EXPECT_EQ(QRect(w.pos(), w.size()).center(), QRect(screen.topLeft(), screen.size()).center())
                << c.name;
    }
}

TEST(WorkList, OnlyWebAddressesAreOpened)
{
    // Scheme matching ignores case, as HTTPS shows; http, https and ftp open, while file links,
    // bare paths, javascript and empty text do not.
    const std::pair<const char*, bool> cases[] = {
        {"http://news.example.com/a/1.html", true},
        {"HTTPS://example.com/", true},
        {"ftp://files.example.com/a.zip", true},
        {"file:///etc/passwd", false},
        {"/home/user/run.sh", false},
        {"javascript:alert(1)", false},
        {"", false},
    };
    for (const auto& [link, openable] : cases)
        EXPECT_EQ(IsOpenableLink(QString::fromUtf8(link)), openable) << link;
}

TEST_F(MainWindowTest, WhatTheFirstStartCreatedIsInTheWorkLogOnce)
{
    const QString notice =
        QStringLiteral("提示：首次启动，已创建空数据库 /home/u/.local/share/Mossgrove/mv.mdb");
    // A notice added to the session before the window opens.
    session.addNotice(notice);
    open();
    const QTextBlock line = logLine(notice);
    ASSERT_TRUE(line.isValid()) << workLog().toPlainText().toStdString();
    // Notices are written in pure blue, exactly once, and the session keeps none of them after the
    // window has taken them.
    EXPECT_EQ(line.begin().fragment().charFormat().foreground().color(), QColor(0, 0, 255));
    EXPECT_EQ(workLog().toPlainText().count(notice), 1);
    EXPECT_TRUE(session.takeNotices().isEmpty());
}
