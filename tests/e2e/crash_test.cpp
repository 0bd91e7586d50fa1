// The console front end killed outright (SIGKILL) at random moments of a demo run, then
// run once more to the end: every article reaches the target exactly once, and the
// article list holds each entry once, all processed. What one run committed must survive
// the kill, and what it did not commit must not count as done.

#include "demosite.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <gtest/gtest.h>
#include <map>

using namespace e2e;

TEST(CrashRun, KilledRunsThenOneToTheEndPublishEveryArticleOnce)
{
    const QString work = QDir(QStringLiteral(MOSSGROVE_E2E_WORK)).filePath(QStringLiteral("e2e-crash"));
    QDir(work).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(work));

    DemoSite site(work);
    std::map<QString, QString> ready = site.waitReady(20000);
    ASSERT_FALSE(ready.empty()) << "the demo sites did not come up";
    const QString folder = ready[QStringLiteral("folder")];
    const QString plan = ready[QStringLiteral("plan")];
    const QStringList drain{QStringLiteral("--folder"), folder, QStringLiteral("--drain"),
                            plan + u',' + plan};

    // A whole demo run takes about a second here; the kills fall anywhere in it, start-up
    // included. The seed is printed so that a failing order of kills can be replayed.
    const quint32 seed = quint32(QDateTime::currentMSecsSinceEpoch());
    SCOPED_TRACE("seed " + std::to_string(seed));
    QRandomGenerator random(seed);
    int killed = 0;
    for (int round = 0; round < 8; ++round) {
        QProcess nox;
        nox.setProcessChannelMode(QProcess::MergedChannels);
        nox.start(QStringLiteral(MOSSGROVE_E2E_NOX), drain);
        ASSERT_TRUE(nox.waitForStarted(10000));
        if (!nox.waitForFinished(int(random.bounded(30, 900)))) {
            nox.kill(); // SIGKILL: no handler runs, nothing is flushed by the program
            ASSERT_TRUE(nox.waitForFinished(10000));
            ++killed;
        }
    }

    QProcess last;
    last.setProcessChannelMode(QProcess::MergedChannels);
    last.start(QStringLiteral(MOSSGROVE_E2E_NOX), drain);
    const bool finished = last.waitForFinished(50000);
    if (!finished) {
        last.kill();
        last.waitForFinished(5000);
    }
    const QString log = QString::fromUtf8(last.readAll());
    ASSERT_TRUE(finished) << S(log);
    ASSERT_EQ(last.exitStatus(), QProcess::NormalExit) << S(log);
    ASSERT_EQ(last.exitCode(), 0) << S(log);

    // The target: each article the demo did not seed, once.
    std::map<QString, int> onTarget;
    const QJsonArray published =
        QJsonDocument::fromJson(readAll(QDir(folder).filePath(QStringLiteral("published.json"))).toUtf8())
            .array();
    for (const QJsonValue& v : published) {
        const QJsonObject a = v.toObject();
        if (!a.value(QStringLiteral("seeded")).toBool())
            ++onTarget[a.value(QStringLiteral("title")).toString()];
    }
    for (const auto& [title, times] : onTarget)
        EXPECT_EQ(times, 1) << S(title) << " (" << killed << " runs killed)";

    // The article list: every entry once, every entry processed, and every one that is not
    // on the target already was there before the demo started.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("crash"));
    {
        db.setDatabaseName(QDir(folder).filePath(QStringLiteral("mv.mdb")));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT link, title, actionflag, errflag FROM list")));
        std::map<QString, int> links;
        int missing = 0;
        while (q.next()) {
            ++links[q.value(0).toString()];
            const QString title = q.value(1).toString();
            EXPECT_NE(q.value(2).toInt(), 0) << S(title) << " was left unprocessed";
            if (onTarget.count(title) == 0) {
                ++missing;
                EXPECT_EQ(q.value(3).toInt(), 1) << S(title) << " is neither on the target nor a duplicate";
            }
        }
        EXPECT_EQ(links.size(), 20u);
        for (const auto& [link, rows] : links)
            EXPECT_EQ(rows, 1) << S(link);
        EXPECT_EQ(missing, 1); // the article the demo seeded on the target
        EXPECT_EQ(onTarget.size(), 19u);
        db.close();
    }
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("crash"));
}
