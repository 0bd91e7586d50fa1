/*
 * Tests the unpublished and published article list windows over a test database. They cover paging
 * newest id first, clearing in batches while the event loop keeps running, literal and case-blind
 * title search, the plan, error and sensitive filters, and the actions on selected rows. The
 * fixture seeds the list table with direct SQL, reads counts back with raw queries, and clicks
 * buttons found by object name. ScriptedPrompts supplies answers to confirmation boxes in order
 * and records each prompt text shown. Every test builds its window after seeding, so the window's
 * first load already sees the rows.
 */
#include "config/frm_clist.h"
#include "config/frm_list.h"
#include "support/testdb.h"
#include "ui/scriptedprompts.h"

#include <QBrush>
#include <QCheckBox>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QTableView>
#include <QTimer>
#include <gtest/gtest.h>

using namespace mossgrove;

namespace {

// gtest builds a new fixture for every test, so each test gets its own TestFolder and
// ScriptedPrompts. The helpers open the database through folder.db() each time they need it.
class ArticleListTest : public ::testing::Test
{
protected:
    // count rows with titles "t1".."tN" in id order.
    void addRows(int count, bool posted, int plan = 1)
    {
        QSqlDatabase db = folder.db();
        // One transaction around the whole loop keeps seeding thousands of rows quick. The tests
        // rely on ids following insertion order, so the first call's rows get ids 1..count.
        db.transaction();
        QSqlQuery q(db);
        // The statement is prepared once and rebound for each row. posted becomes postflag 1 or 0,
        // which decides which of the two windows lists the row.
        q.prepare(QStringLiteral("INSERT INTO list (planid, title, link, postflag) VALUES (:p, :t, :l, :f)"));
        for (int i = 1; i <= count; ++i) {
            q.bindValue(QStringLiteral(":p"), plan);
            q.bindValue(QStringLiteral(":t"), QStringLiteral("t%1").arg(i));
            q.bindValue(QStringLiteral(":l"), QStringLiteral("http://s/%1").arg(i));
            q.bindValue(QStringLiteral(":f"), posted ? 1 : 0);
            q.exec();
        }
        db.commit();
    }

    // Returns the number of list rows matching a raw SQL condition, or -1 if the query yields no
    // row. The condition is pasted into the text, so callers pass fixed literals only.
    int count(const QString& where) const
    {
        QSqlQuery q(folder.db());
        q.exec(QStringLiteral("SELECT count(*) FROM list WHERE ") + where);
        return q.next() ? q.value(0).toInt() : -1;
    }

    // Reads article ids in display order from the window's model, so a comparison checks both
    // which rows are shown and their order.
    static QList<qint64> shownIds(const ArticleListWindow& w)
    {
        QList<qint64> ids;
        for (int row = 0; row < w.model()->rowCount(); ++row)
            ids << w.model()->articleId(row);
        return ids;
    }

    // Builds a descending id list. For example, range(250, 151) gives 250, 249, ..., 151, the 100
    // ids of the first page. If from is below downTo, the list is empty.
    static QList<qint64> range(qint64 from, qint64 downTo)
    {
        QList<qint64> ids;
        for (qint64 id = from; id >= downTo; --id)
            ids << id;
        return ids;
    }

    // ASSERT_NE inside a void helper returns only from this helper. The calling test carries on
    // after a missing button but is marked failed.
    static void click(QWidget& w, const char* name)
    {
        auto* b = w.findChild<QPushButton*>(QLatin1String(name));
        ASSERT_NE(b, nullptr) << name;
        b->click();
    }

    test::TestFolder folder;
    test::ScriptedPrompts prompts;
};

} // namespace

TEST_F(ArticleListTest, PagesAreKeyedByIdNewestFirst)
{
    // 250 unpublished rows at 100 per page make three pages: ids 250..151, 150..51, and a short
    // last page 50..1.
    addRows(250, false);
    addRows(30, true); // published rows never show in the unpublished list
    TFrm_list window(folder.db());
    EXPECT_EQ(shownIds(window), range(250, 151));

    click(window, "Btn_last");
    EXPECT_EQ(window.page(), 3);
    EXPECT_EQ(shownIds(window), range(50, 1));
    // Column 0 numbers rows across pages. The first row of page 3 is 201 because two full pages of
    // 100 rows come before it.
    EXPECT_EQ(window.model()->data(window.model()->index(0, 0)).toInt(), 201); // row numbers go on

    click(window, "Btn_prev");
    EXPECT_EQ(window.page(), 2);
    EXPECT_EQ(shownIds(window), range(150, 51));

    click(window, "Btn_next");
    EXPECT_EQ(window.page(), 3);
    EXPECT_EQ(shownIds(window), range(50, 1));
    click(window, "Btn_next"); // already the last page: the same rows again
    EXPECT_EQ(window.page(), 3);
    EXPECT_EQ(shownIds(window), range(50, 1));

    click(window, "Btn_first");
    EXPECT_EQ(window.page(), 1);
    EXPECT_EQ(shownIds(window), range(250, 151));
}

TEST_F(ArticleListTest, ClearingEmptiesOnlyItsHalfInBatchesWhileTheWindowStaysLive)
{
    // 4500 unpublished rows are enough for clearing to take more than one batch, so a zero-delay
    // timer gets a chance to run between batches.
    addRows(4500, false);
    addRows(10, true);
    TFrm_list window(folder.db());
    prompts.answers = {true};
    int leftWhenEventsRan = -1;
    // The single-shot timer fires only when the event loop runs, which during the click means
    // inside the clearing loop. It samples how many unpublished rows remain at that moment.
    QTimer::singleShot(0, [&] { leftWhenEventsRan = count(QStringLiteral("postflag=0")); });
    click(window, "Btn_clear");
    // The confirmation text speaks of unpublished records only. Answering yes leaves all 10
    // published rows in place.
    EXPECT_EQ(prompts.shown, QStringList{QStringLiteral("您确定要清空所有的未发布文章记录？")});
    EXPECT_EQ(count(QStringLiteral("postflag=0")), 0);
    EXPECT_EQ(count(QStringLiteral("postflag=1")), 10);
    // Events were handled between two batches, with rows still left to delete.
    EXPECT_GT(leftWhenEventsRan, 0);
    EXPECT_EQ(window.model()->rowCount(), 0);
    EXPECT_TRUE(window.isEnabled());

    TFrm_clist published(folder.db());
    // answers is set again to a single no, so the published window's clear is refused and its 10
    // rows stay.
    prompts.answers = {false};
    click(published, "Btn_clear");
    EXPECT_EQ(count(QStringLiteral("postflag=1")), 10);
}

// Only "hello 未发" has postflag 0, so the published window searches the other seven titles. The
// cases check ASCII case folding, a literal percent sign, and quotes that must match as plain text
// rather than change the query.
TEST_F(ArticleListTest, TitleSearchIgnoresAsciiCaseAndTakesWordsLiterally)
{
    QSqlQuery q(folder.db());
    q.prepare(QStringLiteral("INSERT INTO list (title, postflag) VALUES (:t, :f)"));
    const QStringList titles = {QStringLiteral("Hello World"), QStringLiteral("say HELLO"),
                                QStringLiteral("其他"),        QStringLiteral("涨价100%了"),
                                QStringLiteral("涨价100元"),   QStringLiteral("it's here"),
                                QStringLiteral("its here"),    QStringLiteral("hello 未发")};
    for (const QString& title : titles) {
        q.bindValue(QStringLiteral(":t"), title);
        q.bindValue(QStringLiteral(":f"), title.contains(QStringLiteral("未发")) ? 0 : 1);
        q.exec();
    }
    TFrm_clist window(folder.db());
    auto* words = window.findChild<QLineEdit*>(QStringLiteral("Edt_title"));
    ASSERT_NE(words, nullptr);
    // "0%" must match only "涨价100%了" and not "涨价100元", so % is not a wildcard. "'s" must skip "its
    // here", and the quoted OR phrase matches nothing.
    const struct
    {
        QString words;
        QStringList found; // newest first
    } cases[] = {{QStringLiteral("hello"), {QStringLiteral("say HELLO"), QStringLiteral("Hello World")}},
                 {QStringLiteral("0%"), {QStringLiteral("涨价100%了")}},
                 {QStringLiteral("'s"), {QStringLiteral("it's here")}},
                 {QStringLiteral("x' OR '1'='1"), {}},
                 // No words: every published article.
                 {QString(),
                  {QStringLiteral("its here"), QStringLiteral("it's here"), QStringLiteral("涨价100元"),
                   QStringLiteral("涨价100%了"), QStringLiteral("其他"), QStringLiteral("say HELLO"),
                   QStringLiteral("Hello World")}}};
    // Every case reuses the same window and edit box. Column 1 of the model holds the title
    // compared against the expected list.
    for (const auto& c : cases) {
        words->setText(c.words);
        click(window, "Btn_find");
        QStringList found;
        for (int row = 0; row < window.model()->rowCount(); ++row)
            found << window.model()->data(window.model()->index(row, 1)).toString();
        EXPECT_EQ(found, c.found) << c.words.toStdString();
    }
}

TEST_F(ArticleListTest, FiltersAndActionsOnSelectedRows)
{
    // id 1: another plan, pending; 2: plan 乙, processed with code 9; 3: plan 乙, sensitive.
    const int plan2 = folder.insert(
        QStringLiteral("plan"), {{QStringLiteral("name"), QStringLiteral("乙")}, {QStringLiteral("sn"), 0}});
    // Row 1 points at plan2 + 100, a plan id other than 乙's, so it drops out once the 乙 filter is
    // chosen.
    folder.insert(QStringLiteral("list"),
                  {{QStringLiteral("planid"), plan2 + 100}, {QStringLiteral("title"), QStringLiteral("a")}});
    folder.insert(QStringLiteral("list"), {{QStringLiteral("planid"), plan2},
                                           {QStringLiteral("title"), QStringLiteral("b")},
                                           {QStringLiteral("actionflag"), 1},
                                           {QStringLiteral("errflag"), 9}});
    folder.insert(QStringLiteral("list"), {{QStringLiteral("planid"), plan2},
                                           {QStringLiteral("title"), QStringLiteral("c")},
                                           {QStringLiteral("chkflag"), 1}});

    TFrm_list window(folder.db());
    auto* plans = window.findChild<QComboBox*>(QStringLiteral("Cb_plan"));
    auto* errors = window.findChild<QComboBox*>(QStringLiteral("Cb_error"));
    auto* sensitive = window.findChild<QCheckBox*>(QStringLiteral("Chk_sensitive"));
    ASSERT_TRUE(plans && errors && sensitive);
    // Item 0 of the error box is the no-filter entry, later restored with setCurrentIndex(0). Item
    // 1 is the first real code, 0.
    EXPECT_EQ(errors->itemText(1), QStringLiteral("0 正常"));
    EXPECT_EQ(shownIds(window), (QList<qint64>{3, 2, 1}));
    // "敏感" is blue where it is set.
    EXPECT_EQ(window.model()->data(window.model()->index(0, 3), Qt::ForegroundRole).value<QBrush>().color(),
              QColor(Qt::blue));
    // Row 1 is id 2, which has no chkflag, so no foreground role is returned and the default
    // colour applies.
    EXPECT_FALSE(window.model()->data(window.model()->index(1, 3), Qt::ForegroundRole).isValid());

    // The pending view hides id 2, whose actionflag is 1, and disables the resend button.
    window.findChild<QRadioButton*>(QStringLiteral("Rb_pending"))->click();
    EXPECT_EQ(shownIds(window), (QList<qint64>{3, 1}));
    EXPECT_FALSE(window.findChild<QPushButton*>(QStringLiteral("Btn_again"))->isEnabled());
    // Filters combine: pending plus plan 乙, looked up by the plan id stored as item data, leaves
    // only id 3.
    plans->setCurrentIndex(plans->findData(plan2));
    EXPECT_EQ(shownIds(window), (QList<qint64>{3}));
    window.findChild<QRadioButton*>(QStringLiteral("Rb_all"))->click();
    // With every state shown again, error code 9, found through the error box's item data, selects
    // id 2 alone.
    errors->setCurrentIndex(errors->findData(9));
    EXPECT_EQ(shownIds(window), (QList<qint64>{2}));
    errors->setCurrentIndex(0);
    sensitive->setChecked(true);
    EXPECT_EQ(shownIds(window), (QList<qint64>{3}));
    sensitive->setChecked(false);
    plans->setCurrentIndex(0);

    // "全选" then "标记已发": every row of the page moves to the published list.
    window.findChild<QCheckBox*>(QStringLiteral("Chk_all"))->setChecked(true);
    // Checking the select-all box selects every row of the grid's selection model, here all three
    // rows of the page.
    EXPECT_EQ(window.grid()->selectionModel()->selectedRows().size(), 3);
    click(window, "Btn_markposted");
    // Marking sets postflag and actionflag to 1 on each selected row. The list then reloads empty
    // and the select-all box is unchecked again.
    EXPECT_EQ(count(QStringLiteral("postflag=1 AND actionflag=1")), 3);
    EXPECT_TRUE(shownIds(window).isEmpty());
    EXPECT_FALSE(window.findChild<QCheckBox*>(QStringLiteral("Chk_all"))->isChecked());

    // In the published list "标记重发" sends the chosen row back; deleting asks first.
    TFrm_clist published(folder.db());
    EXPECT_EQ(shownIds(published), (QList<qint64>{3, 2, 1}));
    // Row 1 of the published view is id 2. Resending clears both flags for that row alone and
    // removes it from this view.
    published.grid()->selectRow(1);
    click(published, "Btn_repost");
    EXPECT_EQ(count(QStringLiteral("postflag=0 AND actionflag=0")), 1);
    EXPECT_EQ(shownIds(published), (QList<qint64>{3, 1}));
    published.grid()->selectRow(0);
    // The selection of row 0 (id 3) holds across both clicks. The first delete is answered no and
    // keeps the row, and the second is answered yes and removes it; the same question is shown
    // each time.
    prompts.answers = {false, true};
    click(published, "Btn_delete");
    EXPECT_EQ(count(QStringLiteral("id=3")), 1);
    click(published, "Btn_delete");
    EXPECT_EQ(count(QStringLiteral("id=3")), 0);
    EXPECT_EQ(prompts.shown.count(QStringLiteral("确定删除？")), 2);
}
