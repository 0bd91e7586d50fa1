#include "storage/worklist.h"
#include "support/testdb.h"

#include <QSqlQuery>
#include <gtest/gtest.h>

namespace mossgrove {

namespace {

// Articles 1..n, titled "T<i>": every third of plan 2, the others of plan 1; every
// seventh processed. Plans interleave and processed rows sit between unprocessed ones,
// so neither the plan's rows nor the unprocessed ones are a plain id range.
void addArticles(test::TestFolder& folder, int n)
{
    folder.exec(
        QStringLiteral("INSERT INTO list (planid, title, link, actionflag, postflag, chkflag, errflag) "
                       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                       "SELECT CASE WHEN i % 3 = 0 THEN 2 ELSE 1 END, 'T' || i, 'http://s/' || i, "
                       "CASE WHEN i % 7 = 0 THEN 1 ELSE 0 END, i % 2, 1 - i % 2, i % 5 FROM n")
            .arg(n));
}

// The titles the list must show, in order: the unprocessed articles of the plan (of all
// plans when it is empty), by article number, from `from` on.
QStringList expectedTitles(int n, const QString& plan, int from = 1)
{
    QStringList out;
    for (int i = from; i <= n; ++i) {
        const QString planOf = i % 3 == 0 ? QStringLiteral("2") : QStringLiteral("1");
        if (i % 7 != 0 && (plan.isEmpty() || plan == planOf))
            out << QStringLiteral("T%1").arg(i);
    }
    return out;
}

QStringList titles(const std::vector<WorkListRow>& rows)
{
    QStringList out;
    for (const WorkListRow& row : rows)
        out << row.title;
    return out;
}

struct Walk
{
    const char* name;
    int articles;
    QString plan;
};

} // namespace

// Windows read in an order a scrolling grid reads them (start, end, middle, next to the
// ones read, past the end) are each the same slice of the list in id order, whichever
// end or remembered row a read starts from. All plans with more than ten thousand
// articles are read another way than a few, so both are walked.
TEST(WorkListQueryTest, EveryWindowIsItsSliceOfTheListInIdOrder)
{
    for (const Walk& walk :
         {Walk{"one plan", 3000, QStringLiteral("1")}, Walk{"all plans, few", 400, QString()},
          Walk{"all plans, many", 12500, QString()}}) {
        SCOPED_TRACE(walk.name);
        test::TestFolder folder;
        addArticles(folder, walk.articles);
        const QStringList expected = expectedTitles(walk.articles, walk.plan);
        WorkListQuery list(folder.db(), walk.plan);
        QString error;
        ASSERT_EQ(list.count(&error), expected.size()) << error.toStdString();
        const int count = int(expected.size());
        const int middle = count / 2;
        const std::vector<std::pair<int, int>> windows{
            {0, 100},          {count - 100, 100}, {middle, 100}, {middle - 1, 1},   {middle + 100, 37},
            {middle - 60, 80}, {count - 150, 60},  {100, 100},    {count - 10, 100}, {7, 3}};
        for (const auto& [first, n] : windows) {
            SCOPED_TRACE(first);
            const std::vector<WorkListRow> rows = list.rows(first, n, &error);
            EXPECT_EQ(titles(rows), expected.mid(first, n)) << error.toStdString();
        }
        EXPECT_TRUE(list.rows(count, 10).empty());
    }
}

TEST(WorkListQueryTest, RowsCarryTheArticlesValuesAndAnEmptyPlanNothing)
{
    test::TestFolder folder;
    addArticles(folder, 10);
    WorkListQuery list(folder.db(), QStringLiteral("1"));
    ASSERT_EQ(list.count(), 6); // 1 2 4 5 8 10
    const std::vector<WorkListRow> rows = list.rows(0, 3);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].title, QStringLiteral("T4"));
    EXPECT_EQ(rows[2].link, QStringLiteral("http://s/4"));
    EXPECT_FALSE(rows[2].posted);
    EXPECT_TRUE(rows[2].sensitive);
    EXPECT_EQ(rows[2].error.toInt(), 4);
    EXPECT_FALSE(rows[2].processed);
    EXPECT_TRUE(rows[0].posted);
    EXPECT_GT(rows[1].id, rows[0].id);

    WorkListQuery none(folder.db(), QStringLiteral("9"));
    EXPECT_EQ(none.count(), 0);
    EXPECT_TRUE(none.rows(0, 10).empty());
}

// Once articles are processed a recount starts afresh: rows remembered from the earlier
// count would put every later window in the wrong place.
TEST(WorkListQueryTest, ARecountAfterProcessingReadsTheShrunkList)
{
    test::TestFolder folder;
    addArticles(folder, 3000);
    WorkListQuery list(folder.db(), QStringLiteral("1"));
    const int before = list.count();
    list.rows(before / 2, 50);
    list.rows(before - 50, 50);
    folder.exec(
        QStringLiteral("UPDATE list SET actionflag=1 WHERE id IN (SELECT id FROM list WHERE actionflag=0 "
                       "AND planid=1 ORDER BY id LIMIT 300)"));
    const QStringList expected = expectedTitles(3000, QStringLiteral("1")).mid(300);
    ASSERT_EQ(list.count(), expected.size());
    const int middle = int(expected.size()) / 2;
    EXPECT_EQ(titles(list.rows(middle, 50)), expected.mid(middle, 50));
    EXPECT_EQ(titles(list.rows(0, 5)), expected.mid(0, 5));
    EXPECT_EQ(titles(list.rows(int(expected.size()) - 5, 5)), expected.mid(expected.size() - 5));
}

TEST(WorkListQueryTest, EditsAndDeletionGoToTheArticlesRow)
{
    test::TestFolder folder;
    addArticles(folder, 4);
    WorkListQuery list(folder.db(), QStringLiteral("1"));
    ASSERT_EQ(list.count(), 3);
    const qint64 id = list.rows(1, 1).at(0).id; // T2
    QString error;
    ASSERT_TRUE(UpdateWorkListArticle(folder.db(), id, WorkListField::Title, QStringLiteral("新"), &error))
        << error.toStdString();
    ASSERT_TRUE(UpdateWorkListArticle(folder.db(), id, WorkListField::Posted, true, &error));
    ASSERT_TRUE(UpdateWorkListArticle(folder.db(), id, WorkListField::Error, QStringLiteral("9"), &error));
    list.count();
    const WorkListRow edited = list.rows(1, 1).at(0);
    EXPECT_EQ(edited.title, QStringLiteral("新"));
    EXPECT_TRUE(edited.posted);
    EXPECT_EQ(edited.error.toInt(), 9);

    ASSERT_TRUE(UpdateWorkListArticle(folder.db(), id, WorkListField::Processed, true, &error));
    EXPECT_EQ(list.count(), 2);
    ASSERT_TRUE(DeleteWorkListArticle(folder.db(), list.rows(0, 1).at(0).id, &error));
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(list.rows(0, 1).at(0).title, QStringLiteral("T4"));
}

} // namespace mossgrove
