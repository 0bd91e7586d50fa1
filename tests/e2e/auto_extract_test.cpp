// The demo plan with its title and content rules replaced by <%auto%>: extraction fills
// them, and everything after it (pagination, picture downloads with watermark and
// rewritten addresses, publishing, replies from the comment rule) runs unchanged.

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
#include <map>

using namespace e2e;

namespace {

// Rewrites the plan rules in the program folder's database. Title and content use <%auto%> (in
// both lower and upper case), and the comment rule stays hand-written. Returns true only when the
// update ran and touched exactly one row.
bool useAutoRules(const QString& folder)
{
    bool ok = false;
    {
        // A named connection leaves the default one alone. The inner scope destroys db and q
        // before removeDatabase, so no handle to the connection is still alive.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("e2e-auto"));
        db.setDatabaseName(QDir(folder).filePath(QStringLiteral("mv.mdb")));
        if (db.open()) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("UPDATE rule_c SET userpararule = :rules"));
            q.bindValue(QStringLiteral(":rules"),
                        QStringLiteral("<@标题@><%auto%><@/标题@>\r\n<@正文@><%AUTO%><@/正文@>\r\n"
                                       "<@评论@><li class=\"comment\"><%content%></li><@/评论@>"));
            // The UPDATE has no WHERE clause, so this check fails when the table holds zero rows
            // or several.
            ok = q.exec() && q.numRowsAffected() == 1;
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("e2e-auto"));
    return ok;
}

} // namespace

TEST(DemoRun, AutoRulesPublishEveryArticleWithItsPictures)
{
    // A clean work folder for each run, so leftovers from an earlier run cannot satisfy the
    // checks.
    const QString work = QDir(QStringLiteral(MOSSGROVE_E2E_WORK)).filePath(QStringLiteral("e2e-auto"));
    QDir(work).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(work));
    DemoSite site(work);
    std::map<QString, QString> ready = site.waitReady(20000);
    ASSERT_FALSE(ready.empty()) << "the demo sites did not come up";
    const QString folder = ready[QStringLiteral("folder")];
    const QString target = ready[QStringLiteral("target")];
    const QString source = ready[QStringLiteral("source")].section(u'/', 0, 2);
    ASSERT_TRUE(useAutoRules(folder));

    QProcess nox;
    nox.setProcessChannelMode(QProcess::MergedChannels);
    nox.start(QStringLiteral(MOSSGROVE_E2E_NOX),
              {QStringLiteral("--folder"), folder, QStringLiteral("--drain"), ready[QStringLiteral("plan")]});
    // The drain is bounded at 50 s. On a timeout the process is killed and reaped, so its log can
    // still be read and reported.
    const bool finished = nox.waitForFinished(50000);
    if (!finished) {
        nox.kill();
        nox.waitForFinished(5000);
    }
    const QString log = QString::fromUtf8(nox.readAll());
    ASSERT_TRUE(finished) << S(log);
    ASSERT_EQ(nox.exitCode(), 0) << S(log);

    std::map<QString, QJsonObject> byTitle;
    for (const QJsonValue& v :
         QJsonDocument::fromJson(readAll(QDir(folder).filePath(QStringLiteral("published.json"))).toUtf8())
             .array()) {
        const QJsonObject a = v.toObject();
        // Seeded entries were on the target before the run, so they are left out of the count.
        if (!a.value(QStringLiteral("seeded")).toBool())
            byTitle[a.value(QStringLiteral("title")).toString()] = a;
    }
    // Every article but the one the target already has (its title, found by extraction,
    // matched the target's).
    ASSERT_EQ(byTitle.size(), 19U) << S(log);
    EXPECT_EQ(byTitle.count(QStringLiteral("普洱茶的储存")), 0U);

    const QRegularExpression img(QStringLiteral("<img src=\"([^\"]+)\""));
    // A picture address must sit under the target's files/ area, in a six-digit folder, with a
    // name of tea, digits and .png.
    const QRegularExpression onTarget(
        QStringLiteral("^%1files/\\d{6}/tea\\d+\\.png$").arg(QRegularExpression::escape(target)));
    int pictures = 0;
    for (const auto& [title, a] : byTitle) {
        SCOPED_TRACE(S(title));
        const QString content = a.value(QStringLiteral("content")).toString();
        // Content must start with a paragraph, hold no source-site address, and leave out the
        // markup that the comment rule takes.
        EXPECT_TRUE(content.startsWith(QStringLiteral("<p>"))) << S(content);
        EXPECT_FALSE(content.contains(source)) << S(content);
        EXPECT_FALSE(content.contains(QStringLiteral("class=\"comment\""))) << S(content);
        // Every picture was downloaded and its address rewritten to the target's copy.
        auto it = img.globalMatch(content);
        QStringList urls;
        while (it.hasNext()) {
            const QString url = it.next().captured(1);
            EXPECT_TRUE(onTarget.match(url).hasMatch()) << S(url);
            urls << url;
            ++pictures;
        }
        // files must list the same addresses in the same order, joined by |. An article with no
        // pictures therefore needs an empty files value.
        EXPECT_EQ(S(a.value(QStringLiteral("files")).toString()), S(urls.join(QStringLiteral("|"))));
    }
    // Guards against a run where extraction dropped every picture and the per-article checks
    // passed on empty lists.
    EXPECT_GE(pictures, 5);

    const QJsonObject first = byTitle[QStringLiteral("春茶采摘的时节")];
    const QString firstContent = first.value(QStringLiteral("content")).toString();
    EXPECT_TRUE(firstContent.contains(QStringLiteral("清明前后，茶树抽出第一轮嫩芽。")));
    // Extraction's own layout, one paragraph per line: the hand rule would have kept the
    // page's </p><p>.
    EXPECT_TRUE(firstContent.contains(QStringLiteral("</p>\n<p>"))) << S(firstContent);
    const QString paged =
        byTitle[QStringLiteral("紫砂壶的挑选与养护")].value(QStringLiteral("content")).toString();
    const qsizetype p1 = paged.indexOf(QStringLiteral("第一页")),
                    p2 = paged.indexOf(QStringLiteral("第二页")),
                    p3 = paged.indexOf(QStringLiteral("第三页"));
    // p1 >= 0 together with strict increases proves that p2 and p3 were found as well, and in page
    // order.
    EXPECT_TRUE(p1 >= 0 && p1 < p2 && p2 < p3) << S(paged);
    // The hand-written comment rule still yields this article's two replies alongside the
    // automatic rules.
    EXPECT_EQ(byTitle[QStringLiteral("绿茶的冲泡水温")].value(QStringLiteral("replies")).toArray().size(), 2);
}
