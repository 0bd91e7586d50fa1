// The whole way: list pages and articles of the fixture site collected by the real
// collection engine, pictures downloaded and marked, uploaded to a real FTP server and
// the articles published to a loopback target.

#include "collect_harness.h"
#include "engine/publish/publishsteps.h"
#include "publish_forwarding.h"
#include "publish_ftpserver.h"
#include "publish_images.h"
#include "rules/codepage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <mutex>

using namespace mossgrove;
using namespace mossgrove::test;

TEST(PublishSite, CollectsMarksUploadsAndPublishes)
{
    EngineHarness h; // its recording publishing steps are not used here
    QTemporaryDir remote;
    // The FTP server stores uploads under the temporary folder so the test can read back what the
    // engine sent, and the test is skipped rather than failed when the server cannot start.
    WritableFtpServer ftp(remote.path(), "up", "pw");
    if (!ftp.ready())
        GTEST_SKIP() << ftp.problem().toStdString();

    // The route handlers fill posts and checked while the engine runs, so every access to either
    // list, including the final reads, holds this mutex.
    std::mutex lock;
    QList<QByteArray> posts;
    QStringList checked;
    // Every duplicate check gets the answer "0", and its percent-decoded request target is kept so
    // the checks can be counted.
    h.server.route("/chk", [&](const HttpRequest& r) {
        std::lock_guard g(lock);
        checked << QString::fromUtf8(QByteArray::fromPercentEncoding(r.target));
        return HttpResponse{200, "0", "text/html", {}};
    });
    // Each post body is kept for the picture assertions further down.
    h.server.route("/post", [&](const HttpRequest& r) {
        std::lock_guard g(lock);
        posts << r.body;
        return HttpResponse{200, "[ok]", "text/html", {}};
    });

    const QString planId = h.addPlan();
    // This 4x4 red bitmap, written into the test folder, is the mark image that rule_key names
    // through imgmarkfilename.
    const QString logo = QDir(h.folder.path()).filePath(QStringLiteral("logo.bmp"));
    {
        QFile f(logo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(MakeBmp(4, 4, Rgb8{255, 0, 0}));
    }
    const QString host = QString::fromUtf8(h.site.url(""));
    // Turns on picture downloading for the collection rule, with gif as the file type and the src
    // attribute as the download sign; the paragraph settings string is stored exactly as written.
    h.folder.exec(
        QStringLiteral("UPDATE rule_c SET down=1, filetype='gif', filedownsign='src', userparaflag='%1' "
                       "WHERE id=%2")
            .arg(QStringLiteral("<@标题@>0,0,0,,0,,0,1,0,0<@/标题@>\r\n<@正文@>0,1,0,,1,,1,1,1,0<@/正文@>"))
            .arg(h.ids.cj));
    h.folder.exec(
        QStringLiteral("UPDATE rule_key SET imgmark=1, imgmarkfilename='logo.bmp', imgwz=9, imgalpha=255, "
                       "logow=0, logoh=0 WHERE id=%1")
            .arg(h.ids.key));
    h.folder.exec(
        QStringLiteral("UPDATE rule_post SET URLchk='%1/chk?title=<%title%>', pfiles='files', "
                       "URLfile='http://pics.example/up', FTP=1, FTPserver='127.0.0.1', FTPport=%2, "
                       "FTPuser='up', FTPpsw='pw', FTPpasv=2, pathfile='pics', codepage=1 WHERE id=%3")
            .arg(host)
            .arg(ftp.port())
            .arg(h.ids.post));
    // Downloaded pictures go to the test folder's files subfolder, and the last assertion expects
    // it to be empty because deldownfile is set.
    h.folder.exec(QStringLiteral("UPDATE plan SET prename='m', filepath='%1', deldownfile=1 WHERE id=%2")
                      .arg(QDir(h.folder.path()).filePath(QStringLiteral("files")))
                      .arg(planId));

    // The forwarders let the controller be built before any steps exist, and setting their targets
    // afterwards connects them to the engine's collection and publishing steps.
    ForwardingPublishing forward;
    RunState run;
    RunController controller(h.folder.db(), h.settings, run, h.view, h.view, h.clock, h.forward, forward);
    // The engine's context follows this controller's run state.
    EngineContext ctx{h.folder.db(), h.settings, controller.state(), h.clock, h.folder.path()};
    EngineCollectionSteps collection(ctx);
    EnginePublishingSteps publishing(ctx);
    h.forward.target = &collection;
    forward.target = &publishing;

    // Two list stages are run and then twelve article rounds, and the Black status line checked
    // afterwards shows that no article was left waiting.
    controller.ManualListStage();
    controller.ManualListStage();
    for (int round = 0; round < 12; ++round)
        controller.ManualArticleStage();
    EXPECT_TRUE(h.log.contains(QStringLiteral("\r\n状态：没有待处理的文章"), LogColour::Black));

    QSqlQuery q(h.folder.db());
    q.exec(
        QStringLiteral("SELECT link, errflag, postflag, actionflag FROM list WHERE planid=%1").arg(planId));
    int published = 0;
    while (q.next()) {
        // The row for /art/7.htm is expected to end with errflag 3 and no postflag, while every
        // other row has errflag 0 and postflag set, and all rows have actionflag set.
        const bool sensitive = q.value(0).toString().endsWith(QLatin1String("/art/7.htm"));
        EXPECT_EQ(q.value(1).toInt(), sensitive ? 3 : 0) << q.value(0).toString().toStdString();
        EXPECT_EQ(ReadBool(q.value(2)), !sensitive);
        EXPECT_TRUE(ReadBool(q.value(3)));
        published += sensitive ? 0 : 1;
    }
    EXPECT_EQ(published, 9);

    std::lock_guard g(lock);
    // Nine posts and nine checks means the article stopped with errflag 3 reached neither handler.
    ASSERT_EQ(posts.size(), 9);
    EXPECT_EQ(checked.size(), 9);
    // Article 2's picture: downloaded, marked, uploaded under its dated folder, and the
    // published content and file list point at its target URL.
    QString withPicture;
    // Only bodies that carry a files= field are collected, and '+' is turned back into a space
    // before percent-decoding, as form encoding requires.
    for (const QByteArray& body : posts) {
        if (body.contains("files="))
            withPicture +=
                QString::fromUtf8(QByteArray::fromPercentEncoding(QByteArray(body).replace('+', ' ')));
    }
    EXPECT_TRUE(withPicture.contains(QStringLiteral("<img src=\"http://pics.example/up/m")))
        << withPicture.toStdString();
    // No published image link may still point at the fixture site's /img/ path.
    EXPECT_FALSE(withPicture.contains(host + QStringLiteral("/img/"))) << withPicture.toStdString();

    QStringList uploaded = QDir(remote.filePath(QStringLiteral("pics"))).entryList(QDir::Files);
    ASSERT_EQ(uploaded.size(), 2) << uploaded.join(u',').toStdString();
    QFile source(FixtureSite::SourceFolder() + QStringLiteral("/img/2.gif"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray original = source.readAll();
    // marked becomes true once any uploaded file differs from the source 2.gif bytes, and each
    // file must still start with the GIF signature and be named in the published content.
    bool marked = false;
    for (const QString& name : uploaded) {
        QFile f(remote.filePath(QStringLiteral("pics/") + name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        EXPECT_TRUE(bytes.startsWith("GIF8")) << name.toStdString();
        marked = marked || bytes != original;
        EXPECT_TRUE(withPicture.contains(QStringLiteral("http://pics.example/up/") + name))
            << name.toStdString();
    }
    EXPECT_TRUE(marked);
    // Uploaded files are removed locally.
    EXPECT_TRUE(
        QDir(QDir(h.folder.path()).filePath(QStringLiteral("files"))).entryList(QDir::Files).isEmpty());
}
