// A rule from the demo site's list URL alone: mossgrove-nox proposes and saves it, and a
// drain of the demo plan switched to that rule publishes every article of both list
// pages with its pictures.

#include "demosite.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <gtest/gtest.h>

using namespace e2e;

namespace {

// Result of one run of the mossgrove-nox program: its exit code and everything it printed.
struct NoxRun
{
    // Stays -1 when the run times out or crashes, so such a run never matches an expected exit
    // code such as 0 or 11.
    int code = -1;
    QString output;
};

// Runs mossgrove-nox with the arguments and waits at most ms milliseconds for it to end.
NoxRun nox(const QStringList& args, int ms)
{
    QProcess p;
    // Standard error is merged into standard output, so the failure messages show both in their
    // real order.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(MOSSGROVE_E2E_NOX), args);
    NoxRun r;
    // On timeout the process is killed and given up to 5 seconds to end, so it does not outlive
    // the QProcess; only what it printed so far is kept, and code stays -1.
    if (!p.waitForFinished(ms)) {
        p.kill();
        p.waitForFinished(5000);
        r.output = QString::fromUtf8(p.readAll());
        return r;
    }
    // A crash counts as -1, because exitCode() means nothing after a crash exit.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.output = QString::fromUtf8(p.readAll());
    return r;
}

// The demo's source pages of an article (its first page and any further ones).
QString sourcePages(int article)
{
    // The filters "N.htm" and "N_*.htm" keep other articles out: for article 1, "12.htm" matches
    // neither "1.htm" nor "1_*.htm".
    QString all;
    const QDir dir(QStringLiteral(MOSSGROVE_E2E_DEMO_DIR "/source/art"));
    for (const QString& f :
         dir.entryList({QStringLiteral("%1.htm").arg(article), QStringLiteral("%1_*.htm").arg(article)}))
        all += readAll(dir.filePath(f));
    return all;
}

} // namespace

TEST(ProposeRule, DemoListUrlAloneGivesARuleThatPublishesEveryArticleWithItsPictures)
{
    const QString work = QDir(QStringLiteral(MOSSGROVE_E2E_WORK)).filePath(QStringLiteral("e2e-propose"));
    QDir(work).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(work));
    DemoSite site(work);
    std::map<QString, QString> ready = site.waitReady(20000);
    ASSERT_FALSE(ready.empty()) << "the demo sites did not come up";
    const QString folder = ready[QStringLiteral("folder")];
    const QString plan = ready[QStringLiteral("plan")];
    const QString target = ready[QStringLiteral("target")];
    const QString listUrl = ready[QStringLiteral("source")];
    const QString host = listUrl.section(u'/', 0, 2);

    // A page without a list says so with its own exit code.
    const NoxRun none = nox({QStringLiteral("--folder"), folder, QStringLiteral("--propose-rule"),
                             host + QStringLiteral("/art/12.htm")},
                            30000);
    EXPECT_EQ(none.code, 11) << S(none.output);

    // The same request on the list address, with --save and a name, must also store the proposed
    // rule under that name.
    const NoxRun proposed = nox({QStringLiteral("--folder"), folder, QStringLiteral("--propose-rule"),
                                 listUrl, QStringLiteral("--save"), QStringLiteral("茶舍向导")},
                                30000);
    ASSERT_EQ(proposed.code, 0) << S(proposed.output);
    EXPECT_TRUE(proposed.output.contains(QStringLiteral("第二页验证通过"))) << S(proposed.output);
    // The save message carries the new rule's number in parentheses, and the group captures its
    // digits.
    const QRegularExpressionMatch saved =
        QRegularExpression(QStringLiteral("已保存采集规则“茶舍向导”（编号 (\\d+)）")).match(proposed.output);
    ASSERT_TRUE(saved.hasMatch()) << S(proposed.output);

    {
        // A named connection, so it cannot clash with any other connection in the process; it is
        // removed only after the block ends and db and q are gone.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("e2e-propose"));
        db.setDatabaseName(QDir(folder).filePath(QStringLiteral("mv.mdb")));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(
            q.exec(QStringLiteral("UPDATE plan SET rulecj=%1 WHERE id=%2").arg(saved.captured(1), plan)));
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("e2e-propose"));

    const NoxRun drained = nox({QStringLiteral("--folder"), folder, QStringLiteral("--drain"), plan}, 60000);
    ASSERT_EQ(drained.code, 0) << S(drained.output);

    // An unreadable or non-array file gives an empty array, count stays 0 and the final check
    // fails.
    const QJsonArray published =
        QJsonDocument::fromJson(readAll(QDir(folder).filePath(QStringLiteral("published.json"))).toUtf8())
            .array();
    int count = 0;
    for (const QJsonValue& v : published) {
        const QJsonObject a = v.toObject();
        // Entries marked seeded were on the target before the drain, so they are not counted.
        if (a.value(QStringLiteral("seeded")).toBool())
            continue;
        ++count;
        const QString title = a.value(QStringLiteral("title")).toString();
        SCOPED_TRACE(S(title));
        // The article number comes from the end of its source address, e.g. ".../art/7.htm" gives
        // 7.
        const QRegularExpressionMatch number = QRegularExpression(QStringLiteral("/art/(\\d+)\\.htm$"))
                                                   .match(a.value(QStringLiteral("source")).toString());
        ASSERT_TRUE(number.hasMatch());
        const QString source = sourcePages(number.captured(1).toInt());
        // The title must stand as the whole text of an element, between '>' and '<', in one of the
        // article's pages.
        ASSERT_TRUE(source.contains(u'>' + title + u'<'));
        const QString content = a.value(QStringLiteral("content")).toString();
        EXPECT_FALSE(content.isEmpty());
        // Every picture of the source arrives, moved to the target's file area.
        const qsizetype pictures = source.count(QStringLiteral("<img"));
        // Each picture's src must start with the target's address; their count must equal the
        // number of "<img" in all pages of the source article.
        EXPECT_EQ(content.count(QStringLiteral("<img src=\"") + target), pictures) << S(content);
        // The files field is empty exactly when the article has no pictures.
        EXPECT_EQ(a.value(QStringLiteral("files")).toString().isEmpty(), pictures == 0);
        EXPECT_FALSE(content.contains(host)) << S(content);
    }
    // Both list pages, twenty articles, one of them already on the target.
    EXPECT_EQ(count, 19);
}
