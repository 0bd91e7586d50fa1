#include "storage/articlelist.h"
#include "support/testdb.h"

#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace mossgrove;
using mossgrove::test::TestFolder;

namespace {

// The titles of the rows a filter picks, newest first.
QStringList titlesOf(const TestFolder& f, const ListFilter& filter)
{
    QSqlQuery q(f.db());
    QString error;
    EXPECT_TRUE(
        RunListQuery(q, ListAllRowsSql(QStringLiteral("id, title"), filter.where), filter.values, &error))
        << error.toStdString();
    QStringList titles;
    while (q.next())
        titles << q.value(1).toString();
    return titles;
}

} // namespace

// Browsing published articles by day: an article posted at any time of the first or the
// last day counts, one a second outside does not, nor an unpublished one or another plan's.
TEST(ArticleListFilters, PublishedBetweenTakesWholeDays)
{
    TestFolder f;
    struct Row
    {
        const char* title;
        int planid;
        int postflag;
        const char* posttime;
    };
    const Row rows[] = {
        {"before", 1, 1, "2026-03-09 23:59:59"}, {"first", 1, 1, "2026-03-10 00:00:00"},
        {"middle", 2, 1, "2026-03-11 12:00:00"}, {"unpublished", 1, 0, "2026-03-11 12:00:00"},
        {"last", 1, 1, "2026-03-12 23:59:59"},   {"after", 1, 1, "2026-03-13 00:00:00"},
    };
    for (const Row& r : rows)
        f.insert(QStringLiteral("list"), {{QStringLiteral("title"), QString::fromLatin1(r.title)},
                                          {QStringLiteral("planid"), r.planid},
                                          {QStringLiteral("postflag"), r.postflag},
                                          {QStringLiteral("posttime"), QString::fromLatin1(r.posttime)}});
    const QDate from(2026, 3, 10), to(2026, 3, 12);
    EXPECT_EQ(titlesOf(f, PublishedBetween(QVariant(), from, to)),
              (QStringList{QStringLiteral("last"), QStringLiteral("middle"), QStringLiteral("first")}));
    EXPECT_EQ(titlesOf(f, PublishedBetween(1, from, to)),
              (QStringList{QStringLiteral("last"), QStringLiteral("first")}));
    EXPECT_TRUE(titlesOf(f, PublishedBetween(QVariant(), to, from)).isEmpty()); // an empty span
}
