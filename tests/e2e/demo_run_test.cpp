// The demo as a newcomer runs it, driven by the console front end until every article is
// processed: the demo sites on loopback ports, a fresh demo program folder, both list
// pages and all their articles, and then what the target site received and what the
// article list says.

#include "demosite.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <gtest/gtest.h>
#include <map>

using namespace e2e;

namespace {

struct Expected
{
    int article; // its number on the source site
    const char* title;
    const char* text;    // a piece of its content
    const char* picture; // the source picture it shows, or nullptr
    QStringList replies;
};

} // namespace

TEST(DemoRun, HarvestsBothListPagesAndPublishesEveryArticle)
{
    const QString work = QDir(QStringLiteral(MOSSGROVE_E2E_WORK)).filePath(QStringLiteral("e2e-demo"));
    QDir(work).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(work));

    DemoSite site(work);
    std::map<QString, QString> ready = site.waitReady(20000);
    ASSERT_FALSE(ready.empty()) << "the demo sites did not come up";
    const QString folder = ready[QStringLiteral("folder")];
    const QString plan = ready[QStringLiteral("plan")];
    const QString target = ready[QStringLiteral("target")];
    const QString source = ready[QStringLiteral("source")].section(u'/', 0, 2);

    // One drain harvests the whole plan: a list stage for each of its two list addresses,
    // then every article.
    QProcess nox;
    nox.setProcessChannelMode(QProcess::MergedChannels);
    nox.start(QStringLiteral(MOSSGROVE_E2E_NOX),
              {QStringLiteral("--folder"), folder, QStringLiteral("--drain"), plan});
    const bool finished = nox.waitForFinished(50000);
    if (!finished) {
        nox.kill();
        nox.waitForFinished(5000);
    }
    const QString log = QString::fromUtf8(nox.readAll());
    ASSERT_TRUE(finished) << "mossgrove-nox --drain did not end in time:\n" << S(log);
    ASSERT_EQ(nox.exitStatus(), QProcess::NormalExit) << S(log);
    ASSERT_EQ(nox.exitCode(), 0) << S(log);
    EXPECT_TRUE(log.contains(QStringLiteral("状态：目标网站已有该文章"))) << S(log);

    // What the target received, in the order it arrived.
    const QJsonArray published =
        QJsonDocument::fromJson(readAll(QDir(folder).filePath(QStringLiteral("published.json"))).toUtf8())
            .array();
    std::map<QString, QJsonObject> byTitle;
    QStringList order;
    for (const QJsonValue& v : published) {
        const QJsonObject a = v.toObject();
        if (a.value(QStringLiteral("seeded")).toBool())
            continue;
        byTitle[a.value(QStringLiteral("title")).toString()] = a;
        order << a.value(QStringLiteral("title")).toString();
    }
    ASSERT_EQ(order.size(), 19) << S(order.join(u','));
    // Page 1 first, top down, then page 2; 普洱茶的储存 (8) was already on the target.
    EXPECT_EQ(S(order.first()), S(QStringLiteral("春茶采摘的时节")));
    EXPECT_EQ(S(order.at(8)), S(QStringLiteral("山间茶园一日")));
    EXPECT_EQ(S(order.last()), S(QStringLiteral("一杯茶的时间")));
    EXPECT_EQ(byTitle.count(QStringLiteral("普洱茶的储存")), 0U);

    // Pictures land in a month folder below the target's file area, under new names.
    const QRegularExpression pictureUrl(
        QStringLiteral("^%1files/(\\d{6}/tea\\d+\\.png)$").arg(QRegularExpression::escape(target)));
    const Expected cases[] = {
        {1, "春茶采摘的时节", "清明前后，茶树抽出第一轮嫩芽。", "teapot", {}}, // GBK page
        {2,
         "绿茶的冲泡水温",
         "水太烫会把茶汤泡得发苦。",
         nullptr,
         {"试了八十度，果然不苦了。", "玻璃杯泡最好看。"}},
        {3, "紫砂壶的挑选与养护", "第一页：挑壶先看泥料", "cups", {"三页都读完了，受益匪浅。"}},
        {5, "茶叶的发酵程度", "发酵决定了茶汤的颜色与香气。", "leaves", {}},    // picture at /img/...
        {12, "庭院里的茶席", "一张木桌，几只茶杯，就是一席茶。", "garden", {}}, // UTF-8 page
        {15,
         "茶水比例怎么定",
         "一般一克茶配五十毫升水。",
         nullptr,
         {"一比五十，记下了。", "功夫茶要多放。", "谢谢分享！"}},
        {19, "铁壶煮水的讲究", "铁壶煮水，水质更加柔和。", "kettle", {}},
        {20, "一杯茶的时间", "茶凉了，心也静了。", nullptr, {}},
    };
    for (const Expected& c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_EQ(byTitle.count(QString::fromUtf8(c.title)), 1U);
        const QJsonObject a = byTitle[QString::fromUtf8(c.title)];
        const QString content = a.value(QStringLiteral("content")).toString();
        EXPECT_TRUE(content.contains(QString::fromUtf8(c.text))) << S(content);
        EXPECT_EQ(S(a.value(QStringLiteral("source")).toString()),
                  S(QStringLiteral("%1/art/%2.htm").arg(source).arg(c.article)));
        // The source site's addresses never reach the target.
        EXPECT_FALSE(content.contains(source)) << S(content);

        const QString files = a.value(QStringLiteral("files")).toString();
        if (c.picture) {
            // The picture was downloaded, marked, and the content and file list point at
            // its place on the target, where the file is.
            static const QRegularExpression img(QStringLiteral("<img src=\"([^\"]+)\""));
            const QString url = img.match(content).captured(1);
            const QRegularExpressionMatch m = pictureUrl.match(url);
            ASSERT_TRUE(m.hasMatch()) << S(content);
            EXPECT_EQ(S(files), S(url));
            QFile saved(QDir(folder).filePath(QStringLiteral("site-files/") + m.captured(1)));
            QFile original(
                QStringLiteral(MOSSGROVE_E2E_DEMO_DIR "/source/img/%1.png").arg(QLatin1String(c.picture)));
            ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << S(saved.fileName());
            ASSERT_TRUE(original.open(QIODevice::ReadOnly)) << S(original.fileName());
            const QByteArray marked = saved.readAll();
            EXPECT_TRUE(marked.startsWith("\x89PNG"));
            EXPECT_NE(marked, original.readAll()) << "no watermark on " << c.picture;
        } else {
            EXPECT_TRUE(files.isEmpty()) << S(files);
            EXPECT_FALSE(content.contains(QStringLiteral("<img"))) << S(content);
        }

        QStringList replies;
        int number = 0;
        for (const QJsonValue& r : a.value(QStringLiteral("replies")).toArray()) {
            EXPECT_EQ(r.toObject().value(QStringLiteral("replyno")).toInt(), ++number);
            replies << r.toObject().value(QStringLiteral("content")).toString();
        }
        EXPECT_EQ(S(replies.join(u'|')), S(c.replies.join(u'|')));
    }
    // The paginated article: its three pages in order, with the second page's picture.
    const QString paged =
        byTitle[QStringLiteral("紫砂壶的挑选与养护")].value(QStringLiteral("content")).toString();
    const qsizetype p1 = paged.indexOf(QStringLiteral("第一页")),
                    p2 = paged.indexOf(QStringLiteral("第二页")),
                    p3 = paged.indexOf(QStringLiteral("第三页"));
    EXPECT_TRUE(p1 >= 0 && p1 < p2 && p2 < p3) << S(paged);

    // The article list: everything processed; one turned away as already on the target.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("e2e"));
    {
        db.setDatabaseName(QDir(folder).filePath(QStringLiteral("mv.mdb")));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(
            q.exec(QStringLiteral("SELECT title, actionflag, postflag, errflag FROM list WHERE planid=%1")
                       .arg(plan)));
        int rows = 0;
        while (q.next()) {
            ++rows;
            const QString title = q.value(0).toString();
            const int expectedError = title == QStringLiteral("普洱茶的储存") ? 1 : 0;
            EXPECT_NE(q.value(1).toInt(), 0) << S(title);
            EXPECT_NE(q.value(2).toInt(), 0) << S(title);
            EXPECT_EQ(q.value(3).toInt(), expectedError) << S(title);
        }
        EXPECT_EQ(rows, 20);
        db.close();
    }
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("e2e"));
}

// The demo replaces its folder at every run, so it must never take a folder it did not
// make, such as a user's own program folder.
TEST(DemoRun, LeavesAFolderItDidNotMakeAlone)
{
    const QString work = QDir(QStringLiteral(MOSSGROVE_E2E_WORK)).filePath(QStringLiteral("e2e-foreign"));
    QDir(work).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(work));
    const QString database = QDir(work).filePath(QStringLiteral("mv.mdb"));
    {
        QFile f(database);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("a user's articles");
    }
    QProcess site;
    site.setProcessChannelMode(QProcess::MergedChannels);
    site.start(QStringLiteral(MOSSGROVE_E2E_SITE),
               {QStringLiteral("--folder"), work, QStringLiteral("--nox"), QStringLiteral(MOSSGROVE_E2E_NOX),
                QStringLiteral("--lifetime"), QStringLiteral("20")});
    ASSERT_TRUE(site.waitForFinished(30000));
    EXPECT_EQ(site.exitCode(), 1) << S(QString::fromUtf8(site.readAll()));
    EXPECT_EQ(readAll(database), QStringLiteral("a user's articles"));
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
