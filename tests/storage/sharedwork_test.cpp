#include "storage/database.h"
#include "storage/sharedwork.h"
#include "support/testdb.h"

#include <QDateTime>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>

using namespace mossgrove;

namespace {

// Stand-ins for processes on other machines: connections of their own to the folder's
// store, claiming under names of their own.
class SharedWorkTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!folder.onServer())
            GTEST_SKIP() << "claims, locks and shared counters exist only on a server store "
                            "(storage_on_postgresql runs this)";
        plan = folder.insert(QStringLiteral("plan"), {{QStringLiteral("name"), QStringLiteral("p")}});
    }

    std::unique_ptr<Database> connect(const QString& name)
    {
        auto db = std::make_unique<Database>(name);
        QString error;
        EXPECT_TRUE(db->open(folder.dbPath(), &error)) << error.toStdString();
        return db;
    }

    int addArticle(bool processed = false)
    {
        return folder.insert(QStringLiteral("list"), {{QStringLiteral("planid"), plan},
                                                      {QStringLiteral("title"), QStringLiteral("t")},
                                                      {QStringLiteral("actionflag"), processed ? 1 : 0}});
    }

    test::TestFolder folder;
    int plan = 0;
};

TEST_F(SharedWorkTest, ClaimsDivideArticlesRunOutAndAreShown)
{
    const auto second = connect(QStringLiteral("sw-second"));
    SharedWork a(folder.db(), 60);
    SharedWork b(second->handle(), 60);
    a.actAs(QStringLiteral("alpha"), 11);
    b.actAs(QStringLiteral("beta"), 22);
    addArticle(true);
    const int first = addArticle();
    const int middle = addArticle();
    const int last = addArticle();
    QString error;

    EXPECT_EQ(a.claimNext(plan, &error), QString::number(first));
    EXPECT_EQ(b.claimNext(plan, &error), QString::number(middle));
    EXPECT_TRUE(a.claim(first, nullptr, &error)); // held already: no conflict with itself
    QString holder;
    EXPECT_FALSE(a.claim(middle, &holder, &error));
    EXPECT_EQ(holder, QStringLiteral("beta:22"));
    EXPECT_EQ(a.claimNext(plan, &error), QString::number(last));
    EXPECT_EQ(b.claimNext(plan, &error), QString());
    EXPECT_EQ(b.heldElsewhere(plan, &error), 2);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();

    const QList<PlanWork> work = ReadPlanWork(folder.db(), &error);
    ASSERT_EQ(work.size(), 1);
    EXPECT_EQ(work[0].waiting, 0);
    EXPECT_EQ(work[0].claims.size(), 3);

    // Given back, an article is free at once; a holder that vanished lets it go with
    // its lease.
    a.release(first);
    EXPECT_EQ(b.claimNext(plan, &error), QString::number(first));
    folder.exec(QStringLiteral("UPDATE claim SET until = now() - interval '1 second' WHERE host = 'alpha'"));
    EXPECT_EQ(b.claimNext(plan, &error), QString::number(last));
    EXPECT_EQ(a.heldElsewhere(plan, &error), 3);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
}

// Another process taking over an article whose lease it saw lapse locks the article's
// row, then its claim. The holder's publishing mark, sent meanwhile, must wait for the row
// before it touches the claim: the other way round each waits for the other and the
// server aborts one of them ("deadlock detected").
TEST_F(SharedWorkTest, PublishingMarkAndATakeOverDoNotDeadlock)
{
    const int article = addArticle();
    QString error;
    SharedWork claimer(folder.db(), 60);
    claimer.actAs(QStringLiteral("alpha"), 11);
    ASSERT_EQ(claimer.claimNext(plan, &error), QString::number(article)) << error.toStdString();
    const auto other = connect(QStringLiteral("sw-takeover"));
    QSqlQuery takeover(other->handle());
    ASSERT_TRUE(takeover.exec(QStringLiteral("BEGIN")));
    ASSERT_TRUE(takeover.exec(QStringLiteral("SELECT id FROM list WHERE id = %1 FOR UPDATE").arg(article)));

    bool marked = false;
    QString markError;
    const QString url = folder.dbPath();
    std::unique_ptr<QThread> marking(QThread::create([&] {
        Database db(QStringLiteral("sw-mark"));
        if (!db.open(url, &markError))
            return;
        SharedWork holder(db.handle(), 60);
        holder.actAs(QStringLiteral("alpha"), 11);
        marked = holder.markPostInFlight(article, &markError);
    }));
    marking->start();
    // Until the mark waits for a lock the other transaction holds.
    QSqlQuery waiting(folder.db());
    bool blocked = false;
    for (int i = 0; i < 250 && !blocked; ++i) {
        QThread::msleep(20);
        blocked = waiting.exec(QStringLiteral("SELECT count(*) FROM pg_locks WHERE NOT granted")) &&
                  waiting.next() && waiting.value(0).toInt() > 0;
    }
    EXPECT_TRUE(blocked) << "the mark never waited for the article's row";
    const bool renewed =
        takeover.exec(QStringLiteral("UPDATE claim SET until = until WHERE articleid = %1").arg(article));
    EXPECT_TRUE(renewed) << takeover.lastError().text().toStdString();
    EXPECT_TRUE(takeover.exec(renewed ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK")));
    ASSERT_TRUE(marking->wait(30'000));
    EXPECT_TRUE(markError.isEmpty()) << markError.toStdString();
    EXPECT_TRUE(marked);
}

// Four claimers racing over the same articles, each on its own connection and thread:
// every article is taken exactly once.
TEST_F(SharedWorkTest, RacingClaimersNeverTakeAnArticleTwice)
{
    constexpr int kArticles = 120;
    for (int i = 0; i < kArticles; ++i)
        addArticle();
    std::mutex guard;
    QList<QString> taken;
    QList<QString> errors;
    const QString url = folder.dbPath();
    const int planId = plan;
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back(QThread::create([&, t] {
            Database db(QStringLiteral("sw-race-%1").arg(t));
            QString error;
            if (!db.open(url, &error)) {
                const std::lock_guard lock(guard);
                errors << error;
                return;
            }
            SharedWork work(db.handle(), 60);
            work.actAs(QStringLiteral("racer"), 100 + t);
            for (;;) {
                const QString id = work.claimNext(planId, &error);
                if (id.isEmpty())
                    break;
                QSqlQuery done(db.handle());
                done.prepare(QStringLiteral("UPDATE list SET actionflag=1 WHERE id=:id"));
                done.bindValue(QStringLiteral(":id"), id.toLongLong());
                done.exec();
                work.release(id.toLongLong());
                const std::lock_guard lock(guard);
                taken << id;
            }
            const std::lock_guard lock(guard);
            if (!error.isEmpty())
                errors << error;
        }));
        threads.back()->start();
    }
    for (auto& thread : threads)
        ASSERT_TRUE(thread->wait(60'000));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(u'\n').toStdString();
    EXPECT_EQ(taken.size(), kArticles);
    EXPECT_EQ(QSet<QString>(taken.cbegin(), taken.cend()).size(), kArticles);
}

TEST_F(SharedWorkTest, ListStageLockIsHeldPerPlanUntilReleasedOrDisconnected)
{
    auto second = connect(QStringLiteral("sw-lock-a"));
    const auto third = connect(QStringLiteral("sw-lock-b"));
    {
        SharedWork a(second->handle());
        SharedWork b(third->handle());
        QString error;
        EXPECT_TRUE(a.tryLockPlanList(plan, &error));
        EXPECT_FALSE(b.tryLockPlanList(plan, &error));
        EXPECT_TRUE(b.tryLockPlanList(plan + 1, &error)); // another plan is free
        a.unlockPlanList(plan);
        EXPECT_TRUE(b.tryLockPlanList(plan, &error));
        b.unlockPlanList(plan);
        EXPECT_TRUE(a.tryLockPlanList(plan, &error));
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    }
    // A process that ends without unlocking (killed) loses the lock with its connection
    // (once the server has noticed: its session ends a moment after the client's).
    second.reset();
    SharedWork b(third->handle());
    QString error;
    bool taken = false;
    for (int i = 0; i < 100 && !taken && error.isEmpty(); ++i) {
        taken = b.tryLockPlanList(plan, &error);
        if (!taken)
            QThread::msleep(20);
    }
    EXPECT_TRUE(taken) << error.toStdString();
}

TEST_F(SharedWorkTest, DayRunsAndTurnPublicationsAreCountedTogether)
{
    const auto second = connect(QStringLiteral("sw-count"));
    SharedWork a(folder.db());
    SharedWork b(second->handle());
    // The day is the server's: a worker whose clock or time zone is off counts the same day.
    const auto serverDay = [&] {
        QSqlQuery q(folder.db());
        return q.exec(QStringLiteral("SELECT to_char(localtimestamp, 'YYYY-MM-DD')")) && q.next()
                   ? q.value(0).toString()
                   : QString();
    };
    const auto stamp = [&] {
        QSqlQuery q(folder.db());
        return q.exec(QStringLiteral("SELECT stamp FROM plancount WHERE planid = %1").arg(plan)) && q.next()
                   ? q.value(0).toString()
                   : QString();
    };
    QString error;
    EXPECT_EQ(a.takeDayRun(plan, 2, true, &error), true); // a check uses nothing up
    EXPECT_EQ(a.takeDayRun(plan, 2, false, &error), true);
    EXPECT_TRUE(stamp().startsWith(serverDay())) << stamp().toStdString();
    EXPECT_EQ(b.takeDayRun(plan, 2, false, &error), true);
    EXPECT_EQ(a.takeDayRun(plan, 2, false, &error), false);
    // The last count was yesterday by the server's clock: a new day.
    folder.exec(QStringLiteral("UPDATE plancount SET stamp = to_char(localtimestamp - interval '1 day', "
                               "'YYYY-MM-DD HH24:MI:SS')"));
    EXPECT_EQ(b.takeDayRun(plan, 2, false, &error), true);
    EXPECT_TRUE(SharedWork::ResetDayRuns(folder.db(), plan, 0));
    EXPECT_EQ(a.takeDayRun(plan, 2, false, &error), false);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();

    const QList<bool> ends{a.countTurnPublication(plan, 3), b.countTurnPublication(plan, 3),
                           a.countTurnPublication(plan, 3), b.countTurnPublication(plan, 3),
                           b.countTurnPublication(plan, 3), a.countTurnPublication(plan, 3)};
    EXPECT_EQ(ends, QList<bool>({false, false, true, false, false, true}));
    const int other = folder.insert(QStringLiteral("plan"), {{QStringLiteral("name"), QStringLiteral("q")}});
    EXPECT_TRUE(a.countTurnPublication(other, 1));
    EXPECT_TRUE(b.countTurnPublication(other, 1));
}

} // namespace

// A server that ends the connection (shutting down, restarting, or an administrator)
// sends its reason before it closes the socket, and that reason can be the next
// statement's whole answer: the failure must still be seen as a lost connection, or a
// worker would give up on a server that is merely restarting.
TEST_F(SharedWorkTest, AConnectionTheServerEndedIsLostAtTheFirstFailure)
{
    addArticle();
    auto worker = connect(QStringLiteral("sw-ended"));
    SharedWork work(worker->handle());
    QString error;
    const QString article = work.claimNext(plan, &error);
    ASSERT_FALSE(article.isEmpty()) << error.toStdString();
    work.release(article.toLongLong());
    QSqlQuery pid(worker->handle());
    ASSERT_TRUE(pid.exec(QStringLiteral("SELECT pg_backend_pid()")) && pid.next());
    const int backend = pid.value(0).toInt();
    pid.finish();
    QSqlQuery admin(folder.db());
    ASSERT_TRUE(admin.exec(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(backend)));
    // Until the backend is gone and its message waits on the socket.
    bool gone = false;
    for (int i = 0; i < 250 && !gone; ++i) {
        QThread::msleep(20);
        gone =
            admin.exec(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = %1").arg(backend)) &&
            admin.next() && admin.value(0).toInt() == 0;
    }
    ASSERT_TRUE(gone);

    error.clear();
    EXPECT_TRUE(work.claimNext(plan, &error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(work.connectionLost()) << error.toStdString();
    ASSERT_TRUE(work.reconnect(&error)) << error.toStdString();
    EXPECT_EQ(work.claimNext(plan, &error), article) << error.toStdString();
}

// The drain claims an article and then claims it once more to process it; the second claim
// is taken on trust only while the first is young. Once the lease has run out and another
// process took the article over, claiming it again must name that process.
TEST_F(SharedWorkTest, AClaimTakenOnTrustOnlyWhileItsLeaseIsYoung)
{
    const int article = addArticle();
    QString error, holder;
    auto first = connect(QStringLiteral("sw-young-a"));
    auto second = connect(QStringLiteral("sw-young-b"));
    SharedWork alpha(first->handle(), 1);
    alpha.actAs(QStringLiteral("alpha"), 21);
    SharedWork beta(second->handle(), 60);
    beta.actAs(QStringLiteral("beta"), 22);
    ASSERT_EQ(alpha.claimNext(plan, &error), QString::number(article)) << error.toStdString();
    EXPECT_TRUE(alpha.claim(article, &holder, &error)) << error.toStdString();

    ASSERT_EQ(alpha.claimNext(plan, &error), QString()) << error.toStdString(); // its own, held
    alpha.release(article);
    ASSERT_EQ(alpha.claimNext(plan, &error), QString::number(article)) << error.toStdString();
    QThread::msleep(1300); // the one-second lease runs out (the renewal timer needs events)
    ASSERT_TRUE(beta.claim(article, &holder, &error)) << error.toStdString();
    EXPECT_FALSE(alpha.claim(article, &holder, &error));
    EXPECT_EQ(holder, QStringLiteral("beta:22"));
}
