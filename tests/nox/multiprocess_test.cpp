// Four console processes, each with its own program folder, drain one plan of 400 articles
// from a shared PostgreSQL store; one of them is killed outright while it is in the middle
// of an article it has claimed. Every article must reach the target exactly once, be
// recorded as processed and published, and the killed worker's article must be taken
// up by another process once its claim's lease has run out. `--status` names the dead
// worker's claim while it stands, and shows the plan done at the end.

#include "storage/database.h"
#include "storage/dialect.h"
#include "support/drainfarm.h"
#include "support/pgserver.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <vector>

using namespace mossgrove;
using namespace mossgrove::test;

namespace {

constexpr int kArticles = 400;
constexpr int kWorkers = 4;
constexpr int kLeaseSeconds = 3;
constexpr int kHeldArticle = kArticles / 2;

std::string S(const QString& s)
{
    return s.toStdString();
}

struct Claim
{
    qint64 pid = 0;
    QDateTime until;
    QString error;
};

// The claim on the article with this title, as the store holds it now.
Claim claimOn(const QSqlDatabase& db, int planId, const QString& title)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT c.pid, c.until FROM claim c JOIN list l ON l.id = c.articleid "
                             "WHERE l.planid = :plan AND l.title = :title"));
    q.bindValue(QStringLiteral(":plan"), planId);
    q.bindValue(QStringLiteral(":title"), title);
    Claim c;
    if (!SqlDialect::of(db).tables(db).contains(QStringLiteral("claim"), Qt::CaseInsensitive))
        c.error = QStringLiteral("there is no table claim");
    else if (!q.exec())
        c.error = q.lastError().text();
    else if (q.next())
        c = {q.value(0).toLongLong(), q.value(1).toDateTime(), {}};
    return c;
}

// What `mossgrove-nox --status` prints for the store of this program folder.
QString statusOf(const QString& folder)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(MOSSGROVE_NOX), {QStringLiteral("--folder"), folder, QStringLiteral("--status")});
    if (!p.waitForFinished(30000)) {
        p.kill();
        p.waitForFinished(5000);
        return QStringLiteral("<did not end>");
    }
    const QString output = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 ? output
                                                                       : QStringLiteral("<failed> ") + output;
}

} // namespace

TEST(MultiProcess, FourDrainsShareAPlanAndTakeOverAKilledWorkersArticle)
{
    if (!PostgresServer::Installed())
        GTEST_SKIP() << "PostgreSQL variant skipped: the server programs or Qt's driver are missing";
    PostgresServer server;
    ASSERT_TRUE(server.ready()) << S(server.problem());
    ASSERT_TRUE(server.createDatabase(QStringLiteral("farm")));
    const QString url = server.url(QStringLiteral("farm"));
    QString error;
    ASSERT_TRUE(CreateStoreWithNox(QStringLiteral(MOSSGROVE_NOX), url, &error)) << S(error);

    ArticleSites sites(kArticles);
    ASSERT_TRUE(sites.ready());
    Database store(QStringLiteral("multiprocess"));
    ASSERT_TRUE(store.open(url, &error)) << S(error);
    const int plan = CreateArticlePlan(store.handle(), sites, &error);
    ASSERT_GT(plan, 0) << S(error);

    // Whoever fetches the article in the middle stays there, holding its claim.
    sites.hold(kHeldArticle);
    std::vector<std::unique_ptr<DrainWorker>> workers;
    for (int i = 0; i < kWorkers; ++i) {
        workers.push_back(std::make_unique<DrainWorker>(QStringLiteral(MOSSGROVE_NOX), url, kLeaseSeconds));
        ASSERT_TRUE(workers.back()->start(plan));
    }
    const auto logs = [&workers] {
        std::string all;
        for (size_t i = 0; i < workers.size(); ++i)
            all += "--- worker " + std::to_string(i) + " (pid " + std::to_string(workers[i]->pid()) + ")\n" +
                   S(workers[i]->output().right(3000));
        return all;
    };

    QElapsedTimer clock;
    clock.start();
    while (sites.articlesHeld() == 0 && clock.elapsed() < 60000) {
        bool anyRunning = false;
        for (const auto& w : workers)
            anyRunning = anyRunning || w->running();
        if (!anyRunning)
            break;
        QThread::msleep(20);
    }
    ASSERT_GT(sites.articlesHeld(), 0) << "no worker reached the held article\n" << logs();

    // The claim names the process to kill.
    const QString heldTitle = ArticleSites::Title(kHeldArticle);
    Claim claim = claimOn(store.handle(), plan, heldTitle);
    for (int i = 0; i < 50 && claim.error.isEmpty() && claim.pid == 0; ++i) {
        QThread::msleep(20);
        claim = claimOn(store.handle(), plan, heldTitle);
    }
    EXPECT_TRUE(claim.error.isEmpty()) << "the store keeps no article claims: " << S(claim.error);
    EXPECT_GT(claim.pid, 0) << "the held article is not claimed";
    int victim = 0; // without a claim to go by, the first worker stands in
    for (int i = 0; i < kWorkers; ++i) {
        if (workers[size_t(i)]->pid() == claim.pid)
            victim = i;
    }
    EXPECT_TRUE(claim.pid == 0 || workers[size_t(victim)]->pid() == claim.pid)
        << "the claim names pid " << claim.pid << ", none of the workers";
    // Only the claimant fetches a claimed article.
    EXPECT_EQ(sites.articlesHeld(), 1) << "the held article is being fetched by several workers";
    const qint64 killedAt = QDateTime::currentMSecsSinceEpoch();
    workers[size_t(victim)]->kill();
    // The dead worker's claim stands until its lease runs out, and the status says whose it is.
    const QString bystander = workers[size_t(victim == 0 ? 1 : 0)]->folder();
    if (claim.pid > 0) {
        const QString status = statusOf(bystander);
        EXPECT_TRUE(status.contains(QStringLiteral(":%1 自 ").arg(claim.pid))) << S(status);
    }
    sites.release();

    for (int i = 0; i < kWorkers; ++i) {
        if (i == victim)
            continue;
        const int left = int(std::max<qint64>(1000, 90000 - clock.elapsed()));
        EXPECT_TRUE(workers[size_t(i)]->waitFinished(left)) << "worker " << i << " did not end\n" << logs();
        EXPECT_EQ(workers[size_t(i)]->exitCode(), 0) << "worker " << i << "\n" << logs();
    }

    // The plan was divided: a worker whose list stage came last may find nothing left, but
    // more than one process took articles.
    int sharing = 0;
    QString shares;
    for (int i = 0; i < kWorkers; ++i) {
        const int begun = workers[size_t(i)]->articlesBegun();
        sharing += i != victim && begun > 0;
        shares += QStringLiteral(" %1").arg(begun);
    }
    EXPECT_GE(sharing, 2) << "articles begun per worker:" << S(shares);

    // The target: every title exactly once.
    const auto published = sites.publications();
    std::vector<std::string> wrong;
    for (int n = 1; n <= kArticles; ++n) {
        const auto it = published.find(ArticleSites::Title(n));
        const size_t times = it == published.end() ? 0 : it->second.size();
        if (times != 1)
            wrong.push_back(S(ArticleSites::Title(n)) + " ×" + std::to_string(times));
    }
    EXPECT_EQ(published.size(), size_t(kArticles));
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " titles not published exactly once, e.g. " << wrong.front()
                               << (wrong.size() > 1 ? ", " + wrong[1] : std::string());

    // The article list: each article once, processed and published (an article the target
    // already had is recorded with postflag and errflag 1, which nothing here should be).
    QSqlQuery q(store.handle());
    q.prepare(QStringLiteral("SELECT count(*), count(DISTINCT link), "
                             "sum(CASE WHEN actionflag <> 0 THEN 1 ELSE 0 END), "
                             "sum(CASE WHEN postflag <> 0 AND coalesce(errflag, 0) = 0 THEN 1 ELSE 0 END) "
                             "FROM list WHERE planid = :plan"));
    q.bindValue(QStringLiteral(":plan"), plan);
    ASSERT_TRUE(q.exec() && q.next()) << S(q.lastError().text());
    EXPECT_EQ(q.value(0).toInt(), kArticles);
    EXPECT_EQ(q.value(1).toInt(), kArticles);
    EXPECT_EQ(q.value(2).toInt(), kArticles) << "articles left unprocessed";
    EXPECT_EQ(q.value(3).toInt(), kArticles) << "processed articles not recorded as published";

    const QString status = statusOf(bystander);
    EXPECT_TRUE(
        status.contains(QStringLiteral("方案 %1 苔藓笔记：待处理 0 篇，处理中 0 篇，已发布 %2 篇，失败 0 篇")
                            .arg(plan)
                            .arg(kArticles)))
        << S(status);

    // The killed worker's article: published once, by another process, after the lease.
    const auto held = published.find(heldTitle);
    ASSERT_NE(held, published.end()) << "the killed worker's article was never published";
    ASSERT_EQ(held->second.size(), 1u);
    EXPECT_GT(held->second.front(), killedAt);
    if (claim.until.isValid()) { // the store's clock is this machine's; a little leeway for rounding
        EXPECT_GE(held->second.front(), claim.until.toMSecsSinceEpoch() - 200)
            << "taken up before the claim's lease ran out";
    }
    EXPECT_LT(clock.elapsed(), 100000);
}

namespace {

// A server, a store on it holding the plan of the sites, and workers draining it.
struct Farm
{
    explicit Farm(int articles) : sites(articles) {}

    // False (with problem set) when anything is missing.
    bool prepare(const QString& database)
    {
        if (!server.ready()) {
            problem = server.problem();
            return false;
        }
        if (!server.createDatabase(database)) {
            problem = QStringLiteral("no database");
            return false;
        }
        url = server.url(database);
        if (!CreateStoreWithNox(QStringLiteral(MOSSGROVE_NOX), url, &problem) || !sites.ready() ||
            !store.open(url, &problem))
            return false;
        plan = CreateArticlePlan(store.handle(), sites, &problem);
        return plan > 0;
    }

    bool startWorkers(int count, int leaseSeconds, int reconnectSeconds = 0)
    {
        for (int i = 0; i < count; ++i) {
            workers.push_back(
                std::make_unique<DrainWorker>(QStringLiteral(MOSSGROVE_NOX), url, leaseSeconds));
            if (reconnectSeconds > 0)
                workers.back()->setIniValue(QStringLiteral("reconnect"), QString::number(reconnectSeconds));
            if (!workers.back()->start(plan))
                return false;
        }
        return true;
    }

    std::string logs() const
    {
        std::string all;
        for (size_t i = 0; i < workers.size(); ++i)
            all += "--- worker " + std::to_string(i) + " (pid " + std::to_string(workers[i]->pid()) + ")\n" +
                   S(workers[i]->output().right(3000));
        return all;
    }

    // Titles the target did not receive exactly once.
    std::vector<std::string> notOnce() const
    {
        const auto published = sites.publications();
        std::vector<std::string> wrong;
        for (int n = 1; n <= sites.articles(); ++n) {
            const auto it = published.find(ArticleSites::Title(n));
            const size_t times = it == published.end() ? 0 : it->second.size();
            if (times != 1)
                wrong.push_back(S(ArticleSites::Title(n)) + " ×" + std::to_string(times));
        }
        return wrong;
    }

    int count(const QString& sql)
    {
        QSqlQuery q(store.handle());
        return q.exec(sql.arg(plan)) && q.next() ? q.value(0).toInt() : -1;
    }
    // The plan's articles that are not recorded as published, to say what became of them.
    std::string unpublishedRows()
    {
        QSqlQuery q(store.handle());
        std::string rows;
        if (q.exec(
                QStringLiteral("SELECT id, title, actionflag, postflag, errflag, chkflag FROM list "
                               "WHERE planid = %1 AND NOT (actionflag = 1 AND postflag = 1 AND errflag = 0)")
                    .arg(plan))) {
            while (q.next()) {
                for (int c = 0; c < 6; ++c)
                    rows += q.value(c).toString().toStdString() + (c < 5 ? "," : "\n");
            }
        }
        return rows;
    }

    PostgresServer server;
    ArticleSites sites;
    Database store{QStringLiteral("multiprocess-farm")};
    QString url;
    QString problem;
    int plan = 0;
    std::vector<std::unique_ptr<DrainWorker>> workers;
};

} // namespace

// A worker killed after its post reached the target and before the program recorded it:
// the article is never posted a second time. With a check URL the next worker asks the
// target and records it published; without one it records that a person must decide.
TEST(MultiProcess, AWorkerKilledMidPostNeverLeadsToASecondPost)
{
    if (!PostgresServer::Installed())
        GTEST_SKIP() << "PostgreSQL variant skipped: the server programs or Qt's driver are missing";
    for (const bool checkUrl : {true, false}) {
        SCOPED_TRACE(checkUrl ? "with a check URL" : "without a check URL");
        constexpr int kCount = 40;
        constexpr int kHeldPost = kCount / 2;
        Farm farm(kCount);
        ASSERT_TRUE(farm.prepare(QStringLiteral("midpost%1").arg(int(checkUrl)))) << S(farm.problem);
        if (!checkUrl)
            QSqlQuery(farm.store.handle()).exec(QStringLiteral("UPDATE rule_post SET URLchk=''"));
        farm.sites.holdPost(kHeldPost);
        ASSERT_TRUE(farm.startWorkers(3, 2));

        QElapsedTimer clock;
        clock.start();
        while (farm.sites.postsHeld() == 0 && clock.elapsed() < 60000)
            QThread::msleep(20);
        ASSERT_GT(farm.sites.postsHeld(), 0) << "no worker posted the held article\n" << farm.logs();
        const Claim claim = claimOn(farm.store.handle(), farm.plan, ArticleSites::Title(kHeldPost));
        ASSERT_GT(claim.pid, 0) << S(claim.error);
        size_t victim = 0;
        for (size_t i = 0; i < farm.workers.size(); ++i) {
            if (farm.workers[i]->pid() == claim.pid)
                victim = i;
        }
        ASSERT_EQ(farm.workers[victim]->pid(), claim.pid);
        farm.workers[victim]->kill();
        farm.sites.releasePost();

        QString unknownBy;
        for (size_t i = 0; i < farm.workers.size(); ++i) {
            if (i == victim)
                continue;
            ASSERT_TRUE(farm.workers[i]->waitFinished(60000)) << farm.logs();
            // Whoever found the article cut off without a check URL reports it.
            const bool reported = farm.workers[i]->output().contains(QStringLiteral("警告：发布结果未知："));
            if (reported)
                unknownBy = farm.workers[i]->folder();
            EXPECT_EQ(farm.workers[i]->exitCode(), reported ? 5 : 0) << farm.logs();
        }
        const std::vector<std::string> wrong = farm.notOnce();
        EXPECT_TRUE(wrong.empty()) << wrong.size() << " titles not published exactly once, e.g. "
                                   << wrong.front();

        const QString held = QStringLiteral(" FROM list WHERE planid = %1 AND title = '%2'")
                                 .arg(QStringLiteral("%1"), ArticleSites::Title(kHeldPost));
        if (checkUrl) {
            EXPECT_EQ(farm.count(QStringLiteral("SELECT count(*)") + held +
                                 QStringLiteral(" AND actionflag = 1 AND postflag = 1 AND errflag = 0")),
                      1);
            EXPECT_TRUE(unknownBy.isEmpty());
        } else {
            EXPECT_EQ(farm.count(QStringLiteral("SELECT count(*)") + held +
                                 QStringLiteral(" AND actionflag = 1 AND postflag = 0 AND errflag = 12")),
                      1);
            ASSERT_FALSE(unknownBy.isEmpty()) << farm.logs();
            const QString status = statusOf(unknownBy);
            EXPECT_TRUE(
                status.contains(QStringLiteral("已发布 %1 篇，失败 0 篇，发布结果未知 1 篇").arg(kCount - 1)))
                << S(status);
            EXPECT_TRUE(status.contains(QStringLiteral("：发布结果未知，请到目标网站核实：") +
                                        ArticleSites::Title(kHeldPost)))
                << S(status);
        }
        EXPECT_EQ(
            farm.count(QStringLiteral("SELECT count(*) FROM list WHERE planid = %1 AND actionflag = 0")), 0);
    }
}

// The server stops in the middle of the drain and comes back: the workers wait, go on
// where they were, and every article is published once, recorded, and let go. A server
// that does not come back ends them with the database's exit code, quietly.
TEST(MultiProcess, WorkersRideOutAServerRestartAndGiveUpOnAServerThatStaysAway)
{
    if (!PostgresServer::Installed())
        GTEST_SKIP() << "PostgreSQL variant skipped: the server programs or Qt's driver are missing";
    constexpr int kCount = 150;
    Farm farm(kCount);
    ASSERT_TRUE(farm.prepare(QStringLiteral("restart"))) << S(farm.problem);
    ASSERT_TRUE(farm.startWorkers(3, 3));
    QElapsedTimer clock;
    clock.start();
    while (farm.sites.publications().size() < kCount / 4 && clock.elapsed() < 60000)
        QThread::msleep(10);
    ASSERT_GE(farm.sites.publications().size(), size_t(kCount / 4)) << farm.logs();
    farm.store.close();
    ASSERT_TRUE(farm.server.stop()) << S(farm.server.problem());
    QThread::msleep(2000);
    ASSERT_TRUE(farm.server.start()) << S(farm.server.problem());

    for (const auto& worker : farm.workers) {
        ASSERT_TRUE(worker->waitFinished(90000)) << farm.logs();
        EXPECT_EQ(worker->exitCode(), 0) << farm.logs();
    }
    bool waited = false;
    for (const auto& worker : farm.workers) {
        const QString out = worker->output();
        waited |= out.contains(QStringLiteral("状态：数据库已重新连接"));
        EXPECT_FALSE(out.contains(QStringLiteral("database not open")) ||
                     out.contains(QStringLiteral("Unable to free statement")))
            << S(out.right(3000));
    }
    EXPECT_TRUE(waited) << farm.logs();
    const std::vector<std::string> wrong = farm.notOnce();
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " titles not published exactly once, e.g. "
                               << wrong.front();
    QString error;
    ASSERT_TRUE(farm.store.open(farm.url, &error)) << S(error);
    EXPECT_EQ(farm.count(QStringLiteral("SELECT count(*) FROM list WHERE planid = %1 AND actionflag = 1 "
                                        "AND postflag = 1 AND errflag = 0")),
              kCount)
        << farm.unpublishedRows() << farm.logs();
    EXPECT_EQ(farm.count(QStringLiteral("SELECT count(*) FROM claim WHERE planid = %1")), 0);

    // Now a server that stays away: the worker waits its two seconds and ends with 7.
    QSqlQuery again(farm.store.handle());
    again.exec(QStringLiteral("UPDATE list SET actionflag = 0, postflag = 0"));
    again.exec(QStringLiteral("UPDATE rule_post SET URLchk = ''")); // the target has them all
    farm.workers.clear();
    farm.sites.holdPost(kCount / 2);
    ASSERT_TRUE(farm.startWorkers(1, 3, 2));
    clock.restart();
    while (farm.sites.postsHeld() == 0 && clock.elapsed() < 60000)
        QThread::msleep(10);
    farm.store.close();
    ASSERT_TRUE(farm.server.stop()) << S(farm.server.problem());
    farm.sites.releasePost();
    clock.restart();
    ASSERT_TRUE(farm.workers[0]->waitFinished(30000)) << farm.logs();
    EXPECT_LT(clock.elapsed(), 20000);
    EXPECT_EQ(farm.workers[0]->exitCode(), 7) << farm.logs();
    const QString out = farm.workers[0]->output();
    EXPECT_TRUE(out.contains(QStringLiteral("错误：数据库连接中断，2 秒内未能重新连接")))
        << S(out.right(3000));
    EXPECT_FALSE(out.contains(QStringLiteral("database not open")) ||
                 out.contains(QStringLiteral("Unable to free statement")))
        << S(out.right(3000));
}
