// The article grid over a plan of thousands of articles: counted at once, read where it
// is shown, in the order of the whole query, and read again after articles were processed.

#include "main/worklist.h"
#include "main/worklistmodel.h"
#include "support/testdb.h"

#include <QApplication>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>
#include <gtest/gtest.h>

using namespace mossgrove;

namespace {

constexpr int kArticles = 6000;

class WorkListGridTest : public ::testing::Test
{
protected:
    WorkListGridTest()
    {
        // Every third article of plan 2, the others of plan 1; every seventh processed.
        folder.exec(
            QStringLiteral("INSERT INTO list (planid, title, link, actionflag, postflag) "
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                           "SELECT CASE WHEN i % 3 = 0 THEN 2 ELSE 1 END, 'T' || i, 'http://s/' || i, "
                           "CASE WHEN i % 7 = 0 THEN 1 ELSE 0 END, i % 2 FROM n")
                .arg(kArticles));
        view.resize(600, 400);
    }

    // The list read whole, as the grid read it before it was read in pages.
    QStringList wholeList(const QString& plan, const char* column = "title") const
    {
        QSqlQuery q(folder.db());
        q.exec(QStringLiteral("SELECT %1 FROM list WHERE actionflag=0 %2 ORDER BY id")
                   .arg(QLatin1String(column),
                        plan.isEmpty() ? QString() : QStringLiteral("AND planid=") + plan));
        QStringList out;
        while (q.next())
            out << q.value(0).toString();
        return out;
    }

    QString shownTitle(int row) const { return model.index(row, WorkListModel::Title).data().toString(); }

    void settle()
    {
        QApplication::processEvents();
        view.viewport()->repaint();
    }

    // The row drawn at the bottom edge of the grid.
    int lastShownRow() const { return view.rowAt(view.viewport()->height() - 2); }

    test::TestFolder folder;
    WorkListModel model{folder.db()};
    WorkList view{&model};
};

} // namespace

TEST_F(WorkListGridTest, CountsAtOnceReadsWhatIsShownAndScrollsToTheLastRow)
{
    const QStringList expected = wholeList(QStringLiteral("1"));
    model.reopen(QStringLiteral("1"));
    EXPECT_EQ(model.rowCount(), expected.size());
    EXPECT_EQ(model.pagesRead(), 0);

    view.show();
    settle();
    EXPECT_EQ(shownTitle(0), expected.first());
    const int pagesInList = int(expected.size()) / WorkListModel::kPageRows + 1;
    ASSERT_GT(pagesInList, 10);

    view.scrollToBottom();
    settle();
    const int last = int(expected.size()) - 1;
    EXPECT_EQ(lastShownRow(), last);
    EXPECT_EQ(shownTitle(last), expected.last());
    EXPECT_EQ(model.index(last, WorkListModel::Number).data().toInt(), last + 1);
    // The first and the last rows, not everything between them.
    EXPECT_LE(model.pagesRead(), 4);
}

// The grid has one order, the articles' ids, as the whole query gave it: for one plan and
// for all plans (a list of all plans under ten thousand articles is sorted, not walked).
TEST_F(WorkListGridTest, ShowsEveryRowInTheOrderOfTheWholeQuery)
{
    for (const QString& plan : {QStringLiteral("1"), QStringLiteral("2"), QString()}) {
        SCOPED_TRACE(plan.toStdString());
        const QStringList expected = wholeList(plan);
        model.reopen(plan);
        ASSERT_EQ(model.rowCount(), expected.size());
        // From the end backwards, then the middle, so reads start from either side.
        QStringList shown(expected.size());
        for (int row = model.rowCount() - 1; row >= model.rowCount() / 2; --row)
            shown[row] = shownTitle(row);
        for (int row = 0; row < model.rowCount() / 2; ++row)
            shown[row] = shownTitle(row);
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(model.articleId(model.rowCount() - 1), wholeList(plan, "id").last().toInt());
    }
}

TEST_F(WorkListGridTest, ReadAgainAfterArticlesWereProcessedShowsTheShrunkList)
{
    model.reopen(QStringLiteral("1"));
    view.show();
    view.scrollTo(model.index(model.rowCount() / 2, WorkListModel::Title),
                  QAbstractItemView::PositionAtCenter);
    settle();
    const int before = model.rowCount();

    folder.exec(
        QStringLiteral("UPDATE list SET actionflag=1 WHERE id IN "
                       "(SELECT id FROM list WHERE actionflag=0 AND planid=1 ORDER BY id LIMIT 500)"));
    model.reopen(model.planId());
    settle();
    const QStringList expected = wholeList(QStringLiteral("1"));
    ASSERT_EQ(model.rowCount(), before - 500);
    ASSERT_EQ(model.rowCount(), expected.size());
    const int middle = view.rowAt(view.viewport()->height() / 2);
    EXPECT_EQ(shownTitle(middle), expected.at(middle));
    EXPECT_EQ(shownTitle(0), expected.first());
    view.scrollToBottom();
    settle();
    EXPECT_EQ(shownTitle(lastShownRow()), expected.last());
}

TEST_F(WorkListGridTest, DoubleClickDeepInTheListAsksForThatArticle)
{
    model.reopen(QStringLiteral("1"));
    view.show();
    view.scrollToBottom();
    settle();
    const int last = model.rowCount() - 1;
    QSignalSpy asked(&view, &WorkList::processRequested);
    const QRect cell = view.visualRect(model.index(last, WorkListModel::Title));
    ASSERT_TRUE(cell.isValid());
    // As a mouse sends it: the press the view remembers, then the double click.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.at(0).at(0).toString(), wholeList(QStringLiteral("1"), "id").last());
}
