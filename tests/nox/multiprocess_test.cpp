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
