/*
 * Tests how article outcomes are kept in the list table. It checks the fixed mapping between
 * ArticleOutcome values, their stored errflag numbers and their display texts. It checks which
 * columns WriteArticleResult sets for each kind of result, and how SharedWork::markPostInFlight
 * marks an article whose post is under way. On SQLite the mark must leave the connection's
 * synchronous setting as it found it, including after a reopen. The last test checks that both
 * writers report a refused write with the driver's exact message.
 */
#include "storage/database.h"
#include "storage/outcome.h"
#include "storage/sharedwork.h"
#include "support/testdb.h"

#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace mossgrove;
using mossgrove::test::TestFolder;

// Stores of every version hold these numbers and the lists filter on them: an outcome
// that moved would make old rows say something else.
TEST(ArticleOutcome, StoredNumbersAndNamesStayPut)
{
    // Each case ties one outcome to its stored number and to the text shown for that number, which
    // starts with the number itself.
    const struct
    {
        ArticleOutcome outcome;
        int stored;
        const char* text;
    } cases[] = {
        {ArticleOutcome::Published, 0, "0 正常"},
        {ArticleOutcome::Duplicate, 1, "1 文章重复"},
        {ArticleOutcome::CollectFailed, 2, "2 文章采集失败"},
        {ArticleOutcome::TitleFailed, 3, "3 标题处理异常"},
        {ArticleOutcome::DuplicateCheckFailed, 4, "4 检查重复失败"},
        {ArticleOutcome::PaginationFailed, 5, "5 采集分页失败"},
        {ArticleOutcome::DataItemsFailed, 6, "6 数据分析失败"},
        {ArticleOutcome::DownloadFailed, 7, "7 附件下载异常"},
        {ArticleOutcome::UploadFailed, 8, "8 附件上传异常"},
        {ArticleOutcome::PublishFailed, 9, "9 文章发布异常"},
        {ArticleOutcome::ReplyFailed, 10, "10 文章回复异常"},
        {ArticleOutcome::PostInFlight, 11, "11 正在发布"},
        {ArticleOutcome::OutcomeUnknown, 12, "12 发布结果未知"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StoredErrflag(c.outcome), c.stored);
        // Streaming the number names the failing case when the round trip breaks.
        EXPECT_EQ(OutcomeOfErrflag(c.stored), c.outcome) << c.stored;
        EXPECT_EQ(ArticleOutcomeText(c.stored), QString::fromUtf8(c.text));
    }
    // The case table must be as long as the list ArticleOutcomeTexts returns, so an outcome added
    // without a case here fails.
    EXPECT_EQ(ArticleOutcomeTexts().size(), qsizetype(std::size(cases)));
    // A number no outcome has comes back as it was.
    EXPECT_EQ(StoredErrflag(OutcomeOfErrflag(99)), 99);
}

TEST(ArticleOutcome, WrittenResultSetsOnlyItsColumns)
{
    TestFolder folder;
    // posted differs from earlier, so the posttime column shows whether a write replaced the time.
    const QDateTime posted(QDate(2026, 12, 7), QTime(9, 30, 5));
    const QDateTime earlier(QDate(2020, 1, 2), QTime(3, 4, 5));
    // Builds an ArticleResult setting only the four fields these cases vary.
    const auto result = [](ArticleOutcome outcome, bool onTarget, bool refused, const QDateTime& at) {
        ArticleResult r;
        r.outcome = outcome;
        r.onTarget = onTarget;
        r.refusedByWords = refused;
        r.postedAt = at;
        return r;
    };
    // postflag follows onTarget and chkflag follows refusedByWords. posttime changes only when the
    // result carries a posted time; otherwise the row keeps the earlier time it was inserted with.
    const struct
    {
        ArticleResult result;
        int errflag;
        bool postflag, chkflag;
        QDateTime posttime;
    } cases[] = {
        {result(ArticleOutcome::Published, true, false, posted), 0, true, false, posted},
        {result(ArticleOutcome::Duplicate, true, false, {}), 1, true, false, earlier},
        {result(ArticleOutcome::TitleFailed, false, true, {}), 3, false, true, earlier},
        {result(ArticleOutcome::PublishFailed, false, false, {}), 9, false, false, earlier},
        {result(ArticleOutcome::OutcomeUnknown, false, false, {}), 12, false, false, earlier},
    };
    for (const auto& c : cases) {
        // A fresh row per case, dated earlier, so each write starts from the same state.
        const int id =
            folder.insert(QStringLiteral("list"), {{QStringLiteral("planid"), 1},
                                                   {QStringLiteral("title"), QStringLiteral("t")},
                                                   {QStringLiteral("posttime"), FormatDateTime(earlier)}});
        QString error;
        ASSERT_TRUE(WriteArticleResult(folder.db(), id, c.result, &error)) << error.toStdString();
        QSqlQuery q(folder.db());
        q.exec(QStringLiteral("SELECT actionflag, errflag, postflag, chkflag, posttime FROM list WHERE id=%1")
                   .arg(id));
        ASSERT_TRUE(q.next());
        // actionflag is set by every result, whatever the outcome; errflag is streamed to name the
        // case.
        EXPECT_TRUE(ReadBool(q.value(0))) << c.errflag;
        EXPECT_EQ(q.value(1).toInt(), c.errflag);
        EXPECT_EQ(ReadBool(q.value(2)), c.postflag) << c.errflag;
        EXPECT_EQ(ReadBool(q.value(3)), c.chkflag) << c.errflag;
        EXPECT_EQ(ParseDateTime(q.value(4)), c.posttime) << c.errflag;
    }

    // A row that cannot be written says so, with the database's reason.
    folder.exec(QStringLiteral("ALTER TABLE list RENAME TO list_away"));
    QString error;
    EXPECT_FALSE(
        WriteArticleResult(folder.db(), 1, result(ArticleOutcome::PublishFailed, false, false, {}), &error));
    // A false return comes with the error text filled in.
    EXPECT_FALSE(error.isEmpty());
}

// On an SQLite file the publishing mark's commit waits for the disk; the connection gets
// its own level back after, the level it has now: one opened again has its own.
TEST(ArticleOutcome, PostMarkLeavesTheConnectionItsOwnSyncLevel)
{
    TestFolder folder;
    if (folder.onServer())
        GTEST_SKIP() << "the level belongs to an SQLite connection";
    const auto article = [&folder](bool processed) {
        return folder.insert(QStringLiteral("list"), {{QStringLiteral("title"), QStringLiteral("t")},
                                                      {QStringLiteral("actionflag"), processed ? 1 : 0}});
    };
    const auto level = [](const QSqlDatabase& db) {
        QSqlQuery q(db);
        return q.exec(QStringLiteral("PRAGMA synchronous")) && q.next() ? q.value(0).toInt() : -1;
    };
    const auto errflag = [&folder](int id) {
        QSqlQuery q(folder.db());
        q.exec(QStringLiteral("SELECT errflag FROM list WHERE id=%1").arg(id));
        return q.next() ? q.value(0).toInt() : -1;
    };
    // The number stored for an article whose post is under way.
    const int mark = StoredErrflag(ArticleOutcome::PostInFlight);

    Database db(QStringLiteral("post-mark"));
    QString error;
    ASSERT_TRUE(db.open(folder.dbPath(), &error)) << error.toStdString();
    // Level 0 is set by hand so it differs from what a fresh open gives. The rounds then show the
    // mark hands back this level rather than some default.
    QSqlQuery(db.handle()).exec(QStringLiteral("PRAGMA synchronous=OFF"));
    {
        SharedWork work(db.handle());
        for (int round = 0; round < 2; ++round) {
            const int id = article(false);
            EXPECT_TRUE(work.markPostInFlight(id, &error)) << error.toStdString();
            EXPECT_EQ(errflag(id), mark);
            // Checked in both rounds, so a second mark on the same SharedWork also hands the level
            // back.
            EXPECT_EQ(level(db.handle()), 0) << "round " << round;
        }
        // A processed article is not marked, and that is no failure.
        const int done = article(true);
        error.clear();
        // A false return with an empty error sets this case apart from a refused write, which
        // fills the error.
        EXPECT_FALSE(work.markPostInFlight(done, &error));
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_EQ(errflag(done), 0);
    }

    // Reopening gives the connection whatever level the open sets. That level must not be 0, so
    // the final check cannot pass by chance.
    db.close();
    ASSERT_TRUE(db.open(folder.dbPath(), &error)) << error.toStdString();
    const int opened = level(db.handle());
    ASSERT_NE(opened, 0);
    SharedWork work(db.handle());
    const int id = article(false);
    EXPECT_TRUE(work.markPostInFlight(id, &error)) << error.toStdString();
    EXPECT_EQ(errflag(id), mark);
    // The mark restores the reopened level, not the 0 set by hand on the earlier connection.
    EXPECT_EQ(level(db.handle()), opened);
}

// A write the store refuses is reported in the words the store's driver gives for the
// statement, also when the statement was kept from an earlier article.
TEST(ArticleOutcome, RefusedWritesReportTheDriversWords)
{
    TestFolder folder;
    if (folder.onServer())
        GTEST_SKIP() << "the words are the SQLite driver's";
    // Each case breaks the store with one statement and expects the exact driver message. It then
    // undoes the break, so the next case starts from a working table.
    const struct
    {
        const char* what;
        const char* breakIt;
        const char* mendIt;
        const char* words;
    } cases[] = {
        {"read-only", "PRAGMA query_only=1", "PRAGMA query_only=0",
         "attempt to write a readonly database Unable to fetch row"},
        // Qt prepares nothing for a missing table and then finds no parameters to bind.
        {"no table", "ALTER TABLE list RENAME TO list_away", "ALTER TABLE list_away RENAME TO list",
         "Parameter count mismatch"},
    };
    // Only outcome is set; the other result fields keep their defaults.
    ArticleResult result;
    result.outcome = ArticleOutcome::PublishFailed;
    // One SharedWork serves every case, so it lives through each break and mend.
    SharedWork work(folder.db());
    for (const auto& c : cases) {
        const int id =
            folder.insert(QStringLiteral("list"), {{QStringLiteral("title"), QStringLiteral("t")}});
        QString error;
        // Marking and writing once while the store works means the later failures come from the
        // break, not from a first use.
        ASSERT_TRUE(work.markPostInFlight(id, &error)) << error.toStdString();
        ASSERT_TRUE(WriteArticleResult(folder.db(), id, result, &error)) << error.toStdString();
        folder.exec(QString::fromLatin1(c.breakIt));
        EXPECT_FALSE(WriteArticleResult(folder.db(), id, result, &error)) << c.what;
        EXPECT_EQ(error, QString::fromLatin1(c.words)) << c.what;
        error.clear();
        // The post mark must report the same driver message as the result writer.
        EXPECT_FALSE(work.markPostInFlight(id, &error)) << c.what;
        EXPECT_EQ(error, QString::fromLatin1(c.words)) << c.what;
        // Mending restores write access or the table, so the next case's insert and first writes
        // succeed.
        folder.exec(QString::fromLatin1(c.mendIt));
    }
}
