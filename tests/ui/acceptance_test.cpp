// A newcomer's whole path through the windows, from the delivered empty database: the
// three rules for the demo sites built in their editors (the collection rule checked with
// its test buttons), a group and a plan in the plan editor, the plan ticked and run from
// the main window, and the rules exported to files and imported into a fresh database.
// The test writes nothing into the database itself.

#include "config/frm_info.h"
#include "config/rulepicker.h"
#include "e2e/demosite.h"
#include "main/frm_work.h"
#include "main/infotabs.h"
#include "main/logpane.h"
#include "main/plantree.h"
#include "main/worklistmodel.h"
#include "run/session.h"
#include "storage/ruletext.h"
#include "support/testdb.h"
#include "ui/scriptedprompts.h"
#include "ui/windowdriver.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDialog>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTabWidget>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

using namespace mossgrove;
using namespace mossgrove::test;

namespace {

QString readSource(const QString& relative)
{
    // Reads a page of the demo source site from the demo folder fixed at build time, e.g.
    // art/2.htm for the item test.
    return e2e::readAll(QDir(QStringLiteral(MOSSGROVE_E2E_DEMO_DIR "/source")).filePath(relative));
}

// The three names typed into the editors and later looked up in the tables, the popup trees and
// the imported trees; one instance serves both databases, so the names match.
struct RuleNames
{
    QString cj = QStringLiteral("茶舍");
    QString key = QStringLiteral("茶舍中间");
    QString post = QStringLiteral("茶友会");
};

// The rows of the three rules, every column but the id.
QMap<QString, QVariantMap> ruleRows(const QSqlDatabase& db, const RuleNames& names)
{
    // Keyed by table name; a rule whose query fails or finds no row is left out, which the size
    // check after export catches.
    QMap<QString, QVariantMap> rows;
    const std::pair<QString, QString> tables[] = {{QStringLiteral("rule_c"), names.cj},
                                                  {QStringLiteral("rule_key"), names.key},
                                                  {QStringLiteral("rule_post"), names.post}};
    for (const auto& [table, name] : tables) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT * FROM %1 WHERE name=:name").arg(table));
        q.bindValue(QStringLiteral(":name"), name);
        if (!q.exec() || !q.next())
            continue;
        QVariantMap row;
        const QSqlRecord record = q.record();
        for (int i = 0; i < record.count(); ++i) {
            // The id is dropped because the fresh database assigns its own; the case-insensitive
            // match allows for stores that report column names in different case.
            if (record.fieldName(i).compare(QStringLiteral("id"), Qt::CaseInsensitive) != 0)
                row.insert(record.fieldName(i), record.value(i));
        }
        rows.insert(table, row);
    }
    return rows;
}

// Lower-cased names of the table's text columns, empty for a table no rule kind uses.
QSet<QString> textColumns(const QSqlDatabase& db, const QString& table)
{
    // The program's own column list, so the test reads the same on either store.
    QSet<QString> names;
    // Each kind is tried, and only the one whose table this is contributes columns.
    for (RuleKind kind : {RuleKind::Collection, RuleKind::Intermediate, RuleKind::Publishing}) {
        if (RuleTableName(kind) != table)
            continue;
        for (const RuleColumn& column : RuleTableColumns(db, kind)) {
            if (column.kind == ColumnKind::Text)
                names.insert(column.name.toLower());
        }
    }
    return names;
}

// In the plan editor: a group of its own and a plan in it, its three rules picked, on a
// daily window. The new plan's id goes to plan.
void makePlan(Program& program, test::ScriptedPrompts& prompts, const RuleNames& names,
              const QSqlDatabase& db, QString& plan)
{
    // The lambda works on the dialog found for this menu text and class name; an ASSERT inside it
    // only returns from the lambda, so failures also reach the caller's HasFatalFailure check.
    ASSERT_TRUE(program.inWindow(QStringLiteral("制订方案"), QStringLiteral("Frm_plan"), [&](QDialog* w) {
        auto* tree = control<QTreeWidget>(w, "T_plan");
        // A group comes first so the plan has a parent; the group is named by renaming the current
        // item.
        treeMenu(tree, QStringLiteral("添加组"));
        ASSERT_TRUE(tree->currentItem());
        tree->currentItem()->setText(0, QStringLiteral("茶"));
        // With the group current, Btn_new adds the plan under it, which the parent check confirms.
        click(w, "Btn_new");
        ASSERT_TRUE(tree->currentItem() && tree->currentItem()->parent());
        EXPECT_EQ(tree->currentItem()->parent()->text(0), QStringLiteral("茶"));
        tree->currentItem()->setText(0, QStringLiteral("茶舍示例"));
        const std::pair<const char*, QString> picks[] = {
            {"CB_rulecj", names.cj}, {"CB_rulemg", names.key}, {"CB_rulepost", names.post}};
        // Each picker's popup is opened and its rule clicked by emitting the tree's signal, as a
        // mouse click would; ruleName() shows the pick took.
        for (const auto& [picker, rule] : picks) {
            auto* p = control<RulePicker>(w, picker);
            p->showPopup();
            QTreeWidgetItem* found = treeItem(p->popupTree(), rule);
            ASSERT_TRUE(found);
            emit p->popupTree()->itemClicked(found, 0);
            EXPECT_EQ(p->ruleName(), rule);
        }
        // The whole day on all seven days, which the stored autotime text checked below has to
        // reflect.
        control<QSpinBox>(w, "SE_plandelay")->setValue(1);
        control<QCheckBox>(w, "CK_istime")->setChecked(true);
        control<QTimeEdit>(w, "TE_start")->setTime(QTime(0, 0));
        control<QTimeEdit>(w, "TE_end")->setTime(QTime(23, 59, 59));
        for (int d = 1; d <= 7; ++d)
            control<QCheckBox>(w, QStringLiteral("CK_day%1").arg(d).toLatin1().constData())->setChecked(true);
        // Cleared just before OK, so if the dialog stays open the failure message shows only what
        // OK raised.
        prompts.shown.clear();
        click(w, "Btn_ok");
        EXPECT_FALSE(w->isVisible()) << prompts.shown.join(u'|').toStdString();
    }));

    // The joins confirm each picked rule by name; with LEFT JOIN a rule id that was not saved
    // gives NULL and fails its name check instead of dropping the row.
    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(QStringLiteral(
                    "SELECT p.id, g.g_name, p.istime, p.autotime, c.name, k.name, w.name "
                    "FROM plan p JOIN glist g ON g.g_id=p.g_id LEFT JOIN rule_c c ON c.id=p.rulecj "
                    "LEFT JOIN rule_key k ON k.id=p.rulemg LEFT JOIN rule_post w ON w.id=p.rulepost "
                    "WHERE p.name='茶舍示例'")) &&
                q.next());
    // Kept as text, the form planItem and isPlanChecked take later.
    plan = q.value(0).toString();
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("茶"));
    EXPECT_EQ(q.value(2).toInt(), 1);
    // Start and end times, then each ticked day number between commas.
    EXPECT_EQ(q.value(3).toString(),
              QStringLiteral("<@autotime@>00:00:00;23:59:59;,1,2,3,4,5,6,7,<@/autotime@>"));
    EXPECT_EQ(q.value(4).toString(), names.cj);
    EXPECT_EQ(q.value(5).toString(), names.key);
    EXPECT_EQ(q.value(6).toString(), names.post);
}

// Ticks the plan in the main window and runs it by hand: both list pages, then the
// articles one by one until none is left.
void runPlan(Program& program, const QString& plan)
{
    PlanTree& plans = *program.window->planTree();
    QTreeWidgetItem* planItem = plans.planItem(plan);
    ASSERT_TRUE(planItem);
    // Both ticked and made current, as a user would before pressing the run buttons.
    planItem->setCheckState(0, Qt::Checked);
    ASSERT_TRUE(plans.isPlanChecked(plan));
    plans.setCurrentItem(planItem);
    auto* listButton = control<QPushButton>(program.window.get(), "Btn_dol");
    auto* articleButton = control<QPushButton>(program.window.get(), "btn_dof");
    // Two clicks, one per list address typed into the rule; together they yield the 20 rows
    // checked next.
    for (int page = 0; page < 2; ++page) {
        ASSERT_TRUE(listButton->isEnabled());
        listButton->click();
    }
    const QString log = program.window->infoTabs()->pane(Pane::Info)->toPlainText();
    // The info pane text goes into the failure message to show what the list step reported.
    ASSERT_EQ(program.window->workModel()->rowCount(), 20) << log.toStdString();
    QElapsedTimer clock;
    clock.start();
    // The button is clicked only while it is enabled, otherwise the loop waits 50 ms and lets
    // events run, for at most 60 s in total.
    while (program.window->workModel()->rowCount() > 0 && clock.elapsed() < 60000) {
        if (articleButton->isEnabled())
            articleButton->click();
        else
            QTest::qWait(50);
    }
    EXPECT_EQ(program.window->workModel()->rowCount(), 0);
}

// What a run left in the article list: title, address, published, processed.
QStringList articleRows(const QSqlDatabase& db)
{
    QStringList rows;
    QSqlQuery q(db);
    // Ordered by link, so the runs on the two databases compare row by row.
    if (q.exec(QStringLiteral("SELECT title, link, postflag, actionflag FROM list ORDER BY link"))) {
        while (q.next())
            rows << QStringLiteral("%1|%2|%3|%4")
                        .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                             q.value(3).toString());
    }
    return rows;
}

int logCount(const Program& program, const QString& line)
{
    // Counts whole lines equal to the text; a line that only contains it does not count.
    return program.window->infoTabs()->pane(Pane::Info)->toPlainText().split(u'\n').count(line);
}

} // namespace

TEST(Acceptance, RulesAndPlanBuiltInTheWindowsRunAndTravelToAFreshDatabase)
{
    // Both spellings of the proxy variable are cleared, so requests to the local demo sites go
    // direct.
    qunsetenv("http_proxy");
    qunsetenv("HTTP_PROXY");
    test::TestFolder folder;
    e2e::DemoSite site(folder.path());
    const std::map<QString, QString> ready = site.waitReady(30000);
    ASSERT_FALSE(ready.empty()) << "the demo sites did not come up";
    const QString source = ready.at(QStringLiteral("source")).section(u'/', 0, 2);
    const QString target = ready.at(QStringLiteral("target")).section(u'/', 0, 2);
    // The target site's record of what it received, read after each run.
    const QString published =
        QDir(ready.at(QStringLiteral("folder"))).filePath(QStringLiteral("published.json"));

    test::ScriptedPrompts prompts;
    const RuleNames names;
    auto program = std::make_unique<Program>(folder.path());
    ASSERT_TRUE(program->opened);

    // The collection rule, checked step by step with the editor's tests.
    QString infoAfterList, infoAfterAnalysis, infoAfterLengths, infoAfterItem;
    // The collection editor is driven tab by tab: list addresses and list rule with their tests,
    // then the item rules, then the levels.
    ASSERT_TRUE(program->inWindow(QStringLiteral("采集配置"), QStringLiteral("Frm_pz_cj"), [&](QDialog* w) {
        auto* tree = control<QTreeWidget>(w, "T_cj");
        // An empty database has no rule to select: the group is chosen first.
        clickNode(tree, tree->topLevelItem(0));
        click(w, "Btn_new");
        ASSERT_TRUE(tree->currentItem());
        tree->currentItem()->setText(0, names.cj);
        auto* tabs = control<QTabWidget>(w, "PC_cj");
        tabs->setCurrentIndex(1);
        // Two list addresses, one per line; Btn_testlist1 then lists the links found, which must
        // include art/1.htm.
        setMemo(w, "M_Urllist",
                source + QStringLiteral("/list_1.htm\n") + source + QStringLiteral("/list_2.htm"));
        setMemo(w, "M_RLlist", QStringLiteral("<!--list--><%content%><!--/list-->"));
        click(w, "Btn_testlist1");
        auto* info = w->findChild<TFrm_info*>();
        ASSERT_TRUE(info);
        infoAfterList = info->pane()->toPlainText();
        // The link rule marks the address part as fileid and the title; Btn_testlist2 prints
        // titles and addresses, checked below.
        setMemo(w, "M_RLlisttitle", QStringLiteral("<li><a href=\"<%fileid%>\"><%title%></a></li>"));
        click(w, "Btn_testlist2");
        infoAfterAnalysis = info->pane()->toPlainText();
        // A new rule's title length range takes real titles and its address attributes
        // are filled in: the article address test finds the articles at once.
        click(w, "Btn_testlist3");
        infoAfterLengths = info->pane()->toPlainText();

        // A new rule already has its one level, the article page, holding the title and
        // the text: nothing to add.
        tabs->setCurrentIndex(3);
        auto* pages = control<QListWidget>(w, "LB_pages");
        ASSERT_EQ(pages->count(), 1);
        EXPECT_EQ(pages->item(0)->text(), QStringLiteral("文章页"));
        pages->setCurrentRow(0);
        auto* onPage = control<QListWidget>(w, "LB_pageitems");
        ASSERT_EQ(onPage->count(), 2);
        EXPECT_EQ(onPage->item(0)->text(), QStringLiteral("标题"));
        EXPECT_EQ(onPage->item(1)->text(), QStringLiteral("正文"));
        tabs->setCurrentIndex(2);
        auto* items = control<QListWidget>(w, "LB_items");
        selectText(items, QStringLiteral("正文"));
        setMemo(w, "M_itemrule", QStringLiteral("<div id=\"content\"><%content%></div>"));
        control<QCheckBox>(w, "CK_flag6")->setChecked(true); // trimmed
        selectText(items, QStringLiteral("标题"));
        setMemo(w, "M_itemrule", QStringLiteral("<h1><%content%></h1>"));
        // A saved article page is pasted as the test input, so Btn_testitem applies the title rule
        // to it.
        setMemo(w, "M_itemtest", readSource(QStringLiteral("art/2.htm")));
        click(w, "Btn_testitem");
        infoAfterItem = info->pane()->toPlainText();

        prompts.shown.clear();
        click(w, "Btn_ok");
        EXPECT_FALSE(w->isVisible()) << prompts.shown.join(u'|').toStdString();
    }));
    // Checked after the window closed, from the text captured at each step, so one failing step
    // does not hide the others.
    EXPECT_TRUE(infoAfterList.contains(QStringLiteral("art/1.htm"))) << infoAfterList.toStdString();
    EXPECT_TRUE(infoAfterAnalysis.contains(QStringLiteral("春茶采摘的时节")))
        << infoAfterAnalysis.toStdString();
    // The analysis shows the address as matched, relative; after the lengths step the full address
    // with the site in front appears.
    EXPECT_TRUE(infoAfterAnalysis.contains(QStringLiteral("文章地址（<%fileid%>）：\nart/10.htm")));
    EXPECT_TRUE(infoAfterLengths.contains(source + QStringLiteral("/art/1.htm")))
        << infoAfterLengths.toStdString();
    EXPECT_TRUE(infoAfterItem.contains(QStringLiteral("绿茶的冲泡水温"))) << infoAfterItem.toStdString();

    // An intermediate rule that lets every article through.
    ASSERT_TRUE(program->inWindow(QStringLiteral("中间配置"), QStringLiteral("TFrm_pz_mg"), [&](QDialog* w) {
        auto* tree = control<QTreeWidget>(w, "T_key");
        // An empty database has no rule to select: the group is chosen first.
        clickNode(tree, tree->topLevelItem(0));
        click(w, "Btn_new");
        ASSERT_TRUE(tree->currentItem());
        tree->currentItem()->setText(0, names.key);
        prompts.shown.clear();
        click(w, "Btn_ok");
        EXPECT_FALSE(w->isVisible()) << prompts.shown.join(u'|').toStdString();
    }));

    // The publishing rule for the target's receiving interface.
    ASSERT_TRUE(program->inWindow(QStringLiteral("发布配置"), QStringLiteral("Frm_pz_post"), [&](QDialog* w) {
        auto* tree = control<QTreeWidget>(w, "T_post");
        // An empty database has no rule to select: the group is chosen first.
        clickNode(tree, tree->topLevelItem(0));
        click(w, "Btn_new");
        ASSERT_TRUE(tree->currentItem());
        tree->currentItem()->setText(0, names.post);
        leave(w, "E_URLpost", target + QStringLiteral("/api/post"));
        leave(w, "E_URLchk", target + QStringLiteral("/api/check?title="));
        click(w, "Btn_title");
        auto* codepage = control<QComboBox>(w, "CB_codepage");
        // The encoding is picked by its visible text, which findText turns into an index.
        codepage->setCurrentIndex(codepage->findText(QStringLiteral("使用UTF-8")));
        // Field names the target reads: title, content and source are the keys checked in
        // published.json later.
        leave(w, "E_ptitle", QStringLiteral("title"));
        leave(w, "E_pcontent", QStringLiteral("content"));
        leave(w, "E_psurl", QStringLiteral("source"));
        prompts.shown.clear();
        click(w, "Btn_ok");
        EXPECT_FALSE(w->isVisible()) << prompts.shown.join(u'|').toStdString();
    }));

    QString plan;
    makePlan(*program, prompts, names, folder.db(), plan);
    // Stops here when makePlan hit a fatal failure, since its ASSERTs only return from the helper.
    ASSERT_FALSE(HasFatalFailure());
    runPlan(*program, plan);
    ASSERT_FALSE(HasFatalFailure());
    const QStringList firstRun = articleRows(folder.db());
    const QString alreadyThere = QStringLiteral("状态：目标网站已有该文章");
    // One article was already on the target, and the log reports it exactly once.
    EXPECT_EQ(logCount(*program, alreadyThere), 1);
    const QJsonArray arrived = QJsonDocument::fromJson(e2e::readAll(published).toUtf8()).array();
    QStringList titles;
    for (const QJsonValue& v : arrived) {
        // Entries marked seeded were on the target before the run and are not counted.
        if (!v.toObject().value(QStringLiteral("seeded")).toBool())
            titles << v.toObject().value(QStringLiteral("title")).toString();
    }
    // The target already had one of them.
    EXPECT_EQ(titles.size(), 19) << titles.join(u'|').toStdString();
    EXPECT_TRUE(titles.contains(QStringLiteral("春茶采摘的时节")));
    for (const QJsonValue& v : arrived) {
        const QJsonObject a = v.toObject();
        // The text and the source address show that the item rules and the source field worked.
        if (a.value(QStringLiteral("title")).toString() == QStringLiteral("春茶采摘的时节")) {
            EXPECT_TRUE(a.value(QStringLiteral("content")).toString().contains(QStringLiteral("清明前后")));
            EXPECT_EQ(a.value(QStringLiteral("source")).toString(), source + QStringLiteral("/art/1.htm"));
        }
    }

    // The three rules exported to files through the import/export window.
    const QString files = QDir(folder.path()).filePath(QStringLiteral("export"));
    ASSERT_TRUE(QDir().mkpath(files));
    // Menu text, dialog class, tree name, rule and export file for each editor, used by both the
    // export and the import pass.
    const struct
    {
        QString menu;
        QString window;
        const char* tree;
        QString rule;
        QString file;
    } editors[] = {
        {QStringLiteral("采集配置"), QStringLiteral("Frm_pz_cj"), "T_cj", names.cj, QStringLiteral("cj.txt")},
        {QStringLiteral("中间配置"), QStringLiteral("TFrm_pz_mg"), "T_key", names.key,
         QStringLiteral("key.txt")},
        {QStringLiteral("发布配置"), QStringLiteral("Frm_pz_post"), "T_post", names.post,
         QStringLiteral("post.txt")},
    };
    for (const auto& e : editors) {
        SCOPED_TRACE(e.menu.toStdString());
        const QString path = QDir(files).filePath(e.file);
        // onModal sets up the handler for the import/export dialog before the tree menu opens it;
        // the handler answers the file prompt, triggers the save action and then checks the file
        // exists.
        program->inWindow(e.menu, e.window, [&](QDialog* w) {
            auto* tree = control<QTreeWidget>(w, e.tree);
            clickNode(tree, treeItem(tree, e.rule));
            bool saved = false;
            onModal(QStringLiteral("Tfrm_IO"), [&](QDialog* io) {
                // prompts.files answers the next file prompt with this path.
                prompts.files = {path};
                for (QAction* action : io->findChildren<QAction*>()) {
                    if (action->objectName() == QStringLiteral("N_save"))
                        action->trigger();
                }
                saved = QFileInfo::exists(path);
            });
            treeMenu(tree, QStringLiteral("导出..."));
            EXPECT_TRUE(saved);
            // Cancel closes the editor; the export has already written the file.
            click(w, "Btn_cancel");
        });
    }
    // Read while the first database is still in use; all three rules must be there for the
    // comparison after import.
    const QMap<QString, QVariantMap> original = ruleRows(folder.db(), names);
    ASSERT_EQ(original.size(), 3);
    program.reset();

    // ... and imported into a fresh database.
    test::TestFolder fresh;
    // A second TestFolder takes the next connection name and, on the server, a schema of its own.
    program = std::make_unique<Program>(fresh.path());
    ASSERT_TRUE(program->opened);
    for (const auto& e : editors) {
        SCOPED_TRACE(e.menu.toStdString());
        const QString path = QDir(files).filePath(e.file);
        program->inWindow(e.menu, e.window, [&](QDialog* w) {
            auto* tree = control<QTreeWidget>(w, e.tree);
            ASSERT_GT(tree->topLevelItemCount(), 0);
            // A group is selected before importing, as when a rule was created in an empty
            // database.
            clickNode(tree, tree->topLevelItem(0));
            onModal(QStringLiteral("Tfrm_IO"), [&](QDialog* io) {
                prompts.files = {path};
                for (QAction* action : io->findChildren<QAction*>()) {
                    if (action->objectName() == QStringLiteral("N_open"))
                        action->trigger();
                }
                // The file is opened first, then OK confirms the import.
                click(io, "Btn_ok");
            });
            treeMenu(tree, QStringLiteral("导入..."));
            // The imported rule appears in the tree under its name.
            EXPECT_TRUE(treeItem(tree, e.rule));
            prompts.shown.clear();
            click(w, "Btn_ok");
            EXPECT_FALSE(w->isVisible()) << prompts.shown.join(u'|').toStdString();
        });
    }
    // Compared against the original column by column, ids left out.
    const QMap<QString, QVariantMap> imported = ruleRows(fresh.db(), names);
    for (auto it = original.begin(); it != original.end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const QVariantMap& copy = imported.value(it.key());
        // Same column count first, so a missing or extra column fails before any value is
        // compared.
        ASSERT_EQ(copy.size(), it.value().size());
        const QSet<QString> texts = textColumns(fresh.db(), it.key());
        for (auto c = it.value().begin(); c != it.value().end(); ++c) {
            const QVariant value = copy.value(c.key());
            // Compared as text, so a value read back as another type of the same content still
            // matches.
            EXPECT_EQ(value.toString().toStdString(), c.value().toString().toStdString())
                << c.key().toStdString();
            // The rule text has one form for an empty text, which the program reads like
            // NULL; an empty number stays NULL.
            if (!texts.contains(c.key().toLower())) {
                EXPECT_EQ(value.isNull(), c.value().isNull()) << c.key().toStdString();
            }
        }
    }

    // The plan made again over the imported rules collects the same articles; the target
    // already has every one of them now.
    QString again;
    // The plan is built again in the fresh database, picking the imported rules by name.
    makePlan(*program, prompts, names, fresh.db(), again);
    ASSERT_FALSE(HasFatalFailure());
    runPlan(*program, again);
    ASSERT_FALSE(HasFatalFailure());
    const QStringList secondRun = articleRows(fresh.db());
    // Same number of articles, then the same title and address in link order; the flag columns are
    // left out of the comparison.
    ASSERT_EQ(secondRun.size(), firstRun.size());
    for (int i = 0; i < firstRun.size(); ++i)
        EXPECT_EQ(secondRun[i].section(u'|', 0, 1).toStdString(),
                  firstRun[i].section(u'|', 0, 1).toStdString());
    // On the second run the target already has all 20 articles, so each one is logged as already
    // there.
    EXPECT_EQ(logCount(*program, alreadyThere), 20);
    // Nothing new arrived: the published list is as long as after the first run.
    EXPECT_EQ(QJsonDocument::fromJson(e2e::readAll(published).toUtf8()).array().size(), arrived.size());
}
