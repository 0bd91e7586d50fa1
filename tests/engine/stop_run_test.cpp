// Stops and failures in the middle of a stage, through the run controller with the real
// collection and publishing engines: a loopback site that holds any request open, a
// loopback target and a throttled FTP server.

#include "collect_harness.h"
#include "engine/collect/enginecollectionsteps.h"
#include "engine/enginecontext.h"
#include "engine/publish/publishsteps.h"
#include "publish_forwarding.h"
#include "rules/codepage.h"
#include "support/peerprocesses.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QProcess>
#include <QTimer>
#include <gtest/gtest.h>
#include <mutex>

using namespace mossgrove;
using namespace mossgrove::test;

namespace {

// pyftpdlib reading uploads at a few bytes a second, so an upload is still running when
// the stop comes.
class SlowFtpServer : public PeerProcess
{
public:
    // Runs an FTP peer in python3 with pyftpdlib. It has one user whose home is the given folder,
    // and ThrottledDTPHandler.read_limit keeps uploads to 8 bytes a second.
    explicit SlowFtpServer(const QString& folder)
    {
        const int port = FreeLoopbackPort();
        const QString script =
            QStringLiteral("import logging, sys\n"
                           "from pyftpdlib.authorizers import DummyAuthorizer\n"
                           "from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler\n"
                           "from pyftpdlib.servers import FTPServer\n"
                           "logging.basicConfig(level=logging.WARNING)\n"
                           "a = DummyAuthorizer()\n"
                           "a.add_user('up', 'secret', sys.argv[2], perm='elradfmwMT')\n"
                           "ThrottledDTPHandler.read_limit = 8\n"
                           "FTPHandler.authorizer = a\n"
                           "FTPHandler.dtp_handler = ThrottledDTPHandler\n"
                           "FTPServer(('127.0.0.1', int(sys.argv[1])), FTPHandler).serve_forever()\n");
        // The port goes both to the script as its argument and to start.
        start(QStringLiteral("/usr/bin/python3"),
              {QStringLiteral("-c"), script, QString::number(port), folder}, port);
    }
};

// Lets a test change the database when publishing begins, or once the row notes the
// request on its way, just before it goes out.
struct HookedPublishing : ForwardingPublishing
{
    std::function<void()> beforePublish;
    std::function<void()> afterMark;
    // beforePublish runs before anything is forwarded. afterMark wraps the article's beforePost:
    // the original hook, if any, runs first, then afterMark, and the original result is returned.
    bool PublishArticle(TRDataFile& f) override
    {
        if (beforePublish)
            beforePublish();
        if (afterMark) {
            // The original hook is captured by value, so the wrapper calls that hook and not
            // itself.
            f.beforePost = [this, mark = f.beforePost](TRDataFile& x) {
                const bool ok = !mark || mark(x);
                afterMark();
                return ok;
            };
        }
        return ForwardingPublishing::PublishArticle(f);
    }
};

// A list row snapshot for equality checks. errflag -1 is what row() returns when the id matches no
// row.
struct Row
{
    int errflag = -1;
    bool actionflag = false, postflag = false, chkflag = false;
    QString posttime;
    // Compares all five fields, so EXPECT_EQ(after, before) catches a change to any one of them.
    bool operator==(const Row&) const = default;
};

// gtest calls this to print a Row when a comparison fails.
void PrintTo(const Row& r, std::ostream* os)
{
    *os << "errflag " << r.errflag << ", actionflag " << r.actionflag << ", postflag " << r.postflag
        << ", chkflag " << r.chkflag << ", posttime " << r.posttime.toStdString();
}

class StopRunTest : public ::testing::Test
{
protected:
    StopRunTest()
    {
        qunsetenv("http_proxy");
        qunsetenv("HTTP_PROXY");
        PrepareLocalSettings(folder.db(), settings, folder.path());
        // The values are written to the base table before LoadBaseSettings, so settings pick them
        // up.
        folder.exec(QStringLiteral("UPDATE base SET trymax=0, readtimeout=10"));
        LoadBaseSettings(folder.db(), settings);
        settings.iniPath = QDir(folder.path()).filePath(QStringLiteral("Mossgrove.ini"));
        // The controller gets the forwarders now, but the engines need an EngineContext built on
        // controller->state(). The forwarders' targets are therefore set only after the engines
        // exist.
        controller = std::make_unique<RunController>(folder.db(), settings, state, view, view, clock,
                                                     collectionForward, publishingForward);
        ctx = std::make_unique<EngineContext>(
            EngineContext{folder.db(), settings, controller->state(), clock, folder.path()});
        collection = std::make_unique<EngineCollectionSteps>(*ctx);
        publishing = std::make_unique<EnginePublishingSteps>(*ctx);
        collectionForward.target = collection.get();
        publishingForward.target = publishing.get();

        // Article 2 with two pictures, so one is saved before the other is fetched.
        server.fixture("/art/p2_2.htm",
                       HttpResponse{200,
                                    ToNarrow(QStringLiteral(
                                        "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; "
                                        "charset=gbk\"></head><body><div id=\"content\"><p>苔藓养护需要耐心。"
                                        "<img src=\"../img/8.gif\"></p><p>正确的方法很重要，<img "
                                        "src=\"../img/2.gif\">见图。</p></div></body></html>")),
                                    "text/html; charset=gbk",
                                    {}});
        // checkAnswer and postAnswer are read under the mutex, because the test changes them
        // between cases.
        server.route("/chk", [this](const HttpRequest&) {
            std::lock_guard g(lock);
            return HttpResponse{200, checkAnswer, "text/html", {}};
        });
        // Counts every request that reaches /post, which lets tests prove that an article was or
        // was not sent again.
        server.route("/post", [this](const HttpRequest&) {
            std::lock_guard g(lock);
            ++posts;
            return HttpResponse{200, postAnswer, "text/html", {}};
        });
        server.route("/reply", [](const HttpRequest&) { return HttpResponse{200, "[ok]", "text/html", {}}; });

        ids = site.CreatePlan(folder);
        planId = QString::number(ids.plan);
        view.plans << planId;
        view.checked[planId] = true;
        // Turns on picture download of gif files from src attributes and sets the per-item flags
        // for the title and body items.
        folder.exec(QStringLiteral("UPDATE rule_c SET down=1, filetype='gif', filedownsign='src', "
                                   "userparaflag='<@标题@>0,0,0,,0,,0,1,0,0<@/标题@>\r\n"
                                   "<@正文@>0,1,0,,1,,1,1,1,0<@/正文@>' WHERE id=%1")
                        .arg(ids.cj));
        // The check URL carries the title placeholder, and replies go to /reply.
        folder.exec(QStringLiteral("UPDATE rule_post SET URLchk='%1', URLreply='%2' WHERE id=%3")
                        .arg(QString::fromLatin1(server.url("/chk?title=<%title%>")),
                             QString::fromLatin1(server.url("/reply")))
                        .arg(ids.post));
        // Downloads go to the dl folder under the test folder, with ymdir=0.
        folder.exec(QStringLiteral("UPDATE plan SET filepath='%1', ymdir=0 WHERE id=%2")
                        .arg(downloadFolder())
                        .arg(ids.plan));
    }

    QString downloadFolder() const { return QDir(folder.path()).filePath(QStringLiteral("dl")); }

    // The files below the download folder, one per line.
    std::string downloadedFiles() const
    {
        // Hidden files and subfolders are included. When there are no files the result is an empty
        // string, and N files give N-1 newlines.
        QStringList files;
        QDirIterator it(downloadFolder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        return files.join(u'\n').toStdString();
    }

    int listRows()
    {
        QSqlQuery q(folder.db());
        q.exec(QStringLiteral("SELECT COUNT(*) FROM list"));
        // Returns -1 if the count could not be read.
        return q.next() ? q.value(0).toInt() : -1;
    }

    int articleId(const QByteArray& path)
    {
        QSqlQuery q(folder.db());
        q.prepare(QStringLiteral("SELECT id FROM list WHERE link=:l"));
        // The list stores each link as a full server URL, so the path must be turned into one to
        // match.
        q.bindValue(QStringLiteral(":l"), QString::fromUtf8(server.url(path)));
        return q.exec() && q.next() ? q.value(0).toInt() : 0;
    }

    Row row(int id)
    {
        QSqlQuery q(folder.db());
        q.prepare(
            QStringLiteral("SELECT errflag, actionflag, postflag, chkflag, posttime FROM list WHERE id=:id"));
        q.bindValue(QStringLiteral(":id"), id);
        if (!q.exec() || !q.next())
            return {};
        return {q.value(0).toInt(), ReadBool(q.value(1)), ReadBool(q.value(2)), ReadBool(q.value(3)),
                q.value(4).toString()};
    }

    // Runs the stage and presses "停止" as soon as trigger() holds.
    template <typename Stage> auto stopWhen(const std::function<bool()>& trigger, Stage stage)
    {
        // Cleared so that an earlier stage's stop does not count for this one.
        stopped = false;
        QTimer poll;
        poll.setInterval(5);
        // A QTimer fires only while this thread's event loop runs, so the trigger is checked only
        // while the stage is waiting inside that loop. Stop is called at most once.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!stopped && trigger()) {
                stopped = true;
                controller->Stop();
            }
        });
        poll.start();
        const auto result = stage();
        poll.stop();
        // Frees held requests, so none carries over into the next case or stage.
        server.releaseHeld();
        return result;
    }

    bool collectList()
    {
        controller->ManualListStage();
        return listRows() > 0;
    }

    RecordingLog log;
    TestFolder folder;
    LoopbackServer server;
    FixtureSite site{server};
    ProgramSettings settings;
    RecordingView view;
    FakeClock clock;
    ForwardingCollection collectionForward;
    HookedPublishing publishingForward;
    RunState state;
    std::unique_ptr<RunController> controller;
    std::unique_ptr<EngineContext> ctx;
    std::unique_ptr<EngineCollectionSteps> collection;
    std::unique_ptr<EnginePublishingSteps> publishing;
    FixtureSite::PlanIds ids;
    QString planId;
    std::mutex lock;
    QByteArray postAnswer = "[ok]";
    QByteArray checkAnswer = "0";
    int posts = 0; // publications the target received
    bool stopped = false;
};

} // namespace

TEST_F(StopRunTest, StopDuringTheListPageStoresNothing)
{
    // The list request is held open, so the stop comes while the stage waits for it.
    server.hold("/list_1.htm");
    stopWhen([&] { return server.heldCount() > 0; },
             [&] {
                 controller->ManualListStage();
                 return 0;
             });
    EXPECT_TRUE(stopped);
    EXPECT_EQ(listRows(), 0);
    EXPECT_FALSE(controller->state().busy);
    // A stopped list fetch is not reported with the black message for an empty list.
    EXPECT_FALSE(log.contains(QStringLiteral("状态：未获得列表内容，操作停止！"), LogColour::Black));
    // The next stage collects the list as usual.
    EXPECT_TRUE(collectList());
}

TEST_F(StopRunTest, StopDuringAnArticleStepLeavesTheRowAndNoFiles)
{
    // The FTP user's home folder must exist before the peer starts.
    QDir(folder.path()).mkpath(QStringLiteral("ftp"));
    SlowFtpServer ftp(QDir(folder.path()).filePath(QStringLiteral("ftp")));
    ASSERT_TRUE(collectList());
    struct Case
    {
        const char* what;
        // An empty path means the stop waits for the upload; that is the else branch of the
        // trigger below.
        QByteArray held; // empty: stop once the FTP upload has begun
        qsizetype sendFirst;
        QByteArray article;
        bool reply, ftp, filesFirst;
        bool published;    // once the target accepted it the article stays published
        int errflag;       // then with this code
        bool sent = false; // the publishing request was out: the row notes it for the next stage
    };
    // Only the reply case and the FTP-after-publishing case get published, with errflag 10 and 8.
    // The publish case was sent but got no answer, so it must end with errflag 11.
    const Case cases[] = {
        {"article page", "/art/2.htm", 0, "/art/2.htm", false, false, false, false, 0},
        {"pagination page", "/art/p2_3_2.htm", 0, "/art/3.htm", false, false, false, false, 0},
        {"picture download", "/img/2.gif", 20, "/art/2.htm", false, false, false, false, 0},
        {"duplicate check", "/chk", 0, "/art/2.htm", false, false, false, false, 0},
        {"publish", "/post", 0, "/art/2.htm", false, false, false, false, 0, true},
        {"reply", "/reply", 0, "/art/3.htm", true, false, false, true, 10},
        {"FTP upload before publishing", {}, 0, "/art/2.htm", false, true, true, false, 0},
        {"FTP upload after publishing", {}, 0, "/art/2.htm", false, true, false, true, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without python3 or pyftpdlib the FTP cases fail on their own, and the other cases still
        // run.
        if (c.ftp && !ftp.ready()) {
            ADD_FAILURE() << "FTP peer: " << ftp.problem().toStdString();
            continue;
        }
        // Every case starts from a clean row, so a result never depends on the case before it.
        folder.exec(QStringLiteral("UPDATE list SET errflag=0, actionflag=0, postflag=0, chkflag=0"));
        {
            std::lock_guard g(lock);
            // A reply-form answer makes the engine go on to the reply step, which is held in that
            // case.
            postAnswer = c.reply ? "[reply]tid=1[/reply]" : "[ok]";
        }
        folder.exec(
            QStringLiteral("UPDATE rule_post SET isreply=%1, FTP=%2, FTPserver='127.0.0.1', FTPport=%3, "
                           "FTPuser='up', FTPpsw='secret', pathfile='/', FTPpasv=1")
                .arg(int(c.reply))
                .arg(int(c.ftp))
                .arg(ftp.port()));
        // postsort decides whether the FTP upload comes before or after publishing.
        folder.exec(QStringLiteral("UPDATE plan SET postsort=%1").arg(int(c.filesFirst)));

        const int id = articleId(c.article);
        ASSERT_GT(id, 0);
        const Row before = row(id);
        Row atStop;
        QElapsedTimer sinceUpload;
        std::function<bool()> trigger;
        if (!c.held.isEmpty()) {
            server.hold(c.held, c.sendFirst);
            // Snapshots the row at the moment of the stop, so the published case can show that
            // postflag was already set.
            trigger = [&] {
                if (server.heldCount() == 0)
                    return false;
                atStop = row(id);
                return true;
            };
        } else {
            // Stops 300 ms after the black upload-start line. With the throttled server, the
            // upload is still running by then.
            trigger = [&] {
                if (!sinceUpload.isValid() &&
                    log.contains(QStringLiteral("状态：FTP上传开始"), LogColour::Black))
                    sinceUpload.start();
                if (!sinceUpload.isValid() || sinceUpload.elapsed() <= 300)
                    return false;
                atStop = row(id);
                return true;
            };
        }
        // Cleared so that the log checks see only this case.
        log.lines.clear();
        const bool ok = stopWhen(trigger, [&] { return controller->ProcessArticle(QString::number(id)); });
        EXPECT_TRUE(stopped);
        EXPECT_FALSE(ok);
        const Row after = row(id);
        if (c.published) {
            // Recorded when the target accepted it, before the step that was stopped.
            EXPECT_TRUE(atStop.postflag);
            EXPECT_TRUE(after.actionflag);
            EXPECT_TRUE(after.postflag);
            EXPECT_EQ(after.errflag, c.errflag);
            EXPECT_EQ(after.posttime, FormatDateTime(clock.time));
        } else if (c.sent) {
            Row inFlight = before;
            // A request that went out unanswered changes only errflag, to 11.
            inFlight.errflag = 11;
            EXPECT_EQ(after, inFlight);
            EXPECT_TRUE(
                log.contains(QStringLiteral("状态：已停止，发布请求已发出但未收到回应，下次处理时先核对"),
                             LogColour::Blue));
        } else {
            EXPECT_EQ(after, before);
            EXPECT_TRUE(log.contains(QStringLiteral("状态：已停止，本文留待下次处理"), LogColour::Blue));
        }
        if (c.ftp) { // the stop came while the upload was running
            EXPECT_TRUE(log.contains(QStringLiteral("状态：运行中止"), LogColour::Red));
        }
        // No case leaves any file, not even a picture saved before the stop.
        EXPECT_EQ(downloadedFiles(), "");
        EXPECT_FALSE(log.containsEnding(QStringLiteral("状态：文章处理结束")));
        EXPECT_FALSE(controller->state().busy);
    }
}

TEST_F(StopRunTest, PublishedArticleKeepsItsFilesAndAFailedOneLeavesNone)
{
    ASSERT_TRUE(collectList());
    const int published = articleId("/art/2.htm");
    // Parts left by earlier downloads go once an article is done, in any letter case;
    // other files stay.
    QDir dl(downloadFolder());
    ASSERT_TRUE(dl.mkpath(QStringLiteral(".")));
    // Leftover parts are matched by the ._tmp ending in any letter case, hidden ones included.
    // keep._tmp.txt does not end that way, so it must stay.
    const QStringList leftovers{QStringLiteral("old._tmp"), QStringLiteral(".hidden._tmp"),
                                QStringLiteral("OLD2._TMP")};
    for (const QString& name : leftovers + QStringList{QStringLiteral("keep._tmp.txt")}) {
        QFile f(dl.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(controller->ProcessArticle(QString::number(published)));
    for (const QString& name : leftovers)
        EXPECT_FALSE(dl.exists(name)) << name.toStdString();
    // Removing the kept file leaves only the pictures for the count below.
    EXPECT_TRUE(dl.remove(QStringLiteral("keep._tmp.txt")));
    const Row r = row(published);
    EXPECT_TRUE(r.postflag);
    EXPECT_EQ(r.errflag, 0);
    // Two files give one newline.
    EXPECT_EQ(QString::fromStdString(downloadedFiles()).count(u'\n'), 1); // two files

    // The second picture is missing: the first, already saved, is removed with it.
    QDir(downloadFolder()).removeRecursively();
    // With the second picture missing, the first one saved must be deleted too.
    server.fixture("/img/2.gif", HttpResponse{404, "missing", "text/html", {}});
    // The flags are reset so that the article is processed again and not skipped as published.
    folder.exec(QStringLiteral("UPDATE list SET actionflag=0, postflag=0 WHERE id=%1").arg(published));
    EXPECT_FALSE(controller->ProcessArticle(QString::number(published)));
    EXPECT_EQ(row(published).errflag, 7);
    EXPECT_EQ(downloadedFiles(), "");
}

TEST_F(StopRunTest, AResultThatCannotBeWrittenIsNoSuccess)
{
    ASSERT_TRUE(collectList());
    // The database refuses writes from the moment the article goes out (a full disk).
    publishingForward.afterMark = [&] { folder.setReadOnly(true); };
    controller->StartAuto();
    ASSERT_TRUE(controller->state().autoMode);
    controller->Tick();
    // Delivers events posted during Tick while the database still refuses writes.
    QCoreApplication::sendPostedEvents();
    folder.setReadOnly(false);

    // Publishing itself succeeded; only writing its result failed.
    EXPECT_TRUE(log.contains(QStringLiteral("状态：文章发布完成"), LogColour::Black));
    EXPECT_FALSE(log.containsEnding(QStringLiteral("状态：文章处理结束")));
    bool reported = false;
    for (const auto& l : log.lines)
        reported |= l.text.startsWith(QStringLiteral("错误：文章处理结果未能写入数据库：")) &&
                    l.colour == LogColour::Red;
    EXPECT_TRUE(reported);
    EXPECT_TRUE(log.containsEnding(QStringLiteral("\r\n提示：操作中断")));
    // Nothing is marked published, and automatic operation does not take the same
    // article again and again.
    QSqlQuery q(folder.db());
    q.exec(QStringLiteral("SELECT COUNT(*) FROM list WHERE actionflag=1 OR postflag=1"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 0);
    // Automatic mode is switched off, so the same article is not taken again on the next tick.
    EXPECT_FALSE(controller->state().autoMode);
    EXPECT_FALSE(controller->state().busy);

    // The row still says the request went out. Once the disk has room again, the next
    // stage never posts it a second time: with a check URL the target is asked (and has
    // it), without one a person has to decide.
    publishingForward.afterMark = nullptr;
    // The row kept the errflag 11 mark written before the request went out.
    q.exec(QStringLiteral("SELECT id FROM list WHERE errflag=11 AND actionflag=0"));
    ASSERT_TRUE(q.next());
    const int cutOff = q.value(0).toInt();
    ASSERT_EQ(posts, 1);
    struct Case
    {
        const char* what;
        bool checkUrl;
        Row expected;
    };
    // With a check URL that answers "1", the row is marked published now. Without one, errflag
    // becomes 12 and postflag stays off, with posttime unchanged.
    const Case cases[] = {
        {"check URL", true, {0, true, true, false, FormatDateTime(clock.time)}},
        {"no check URL", false, {12, true, false, false, row(cutOff).posttime}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        folder.exec(
            QStringLiteral("UPDATE list SET errflag=11, actionflag=0, postflag=0 WHERE id=%1").arg(cutOff));
        folder.exec(QStringLiteral("UPDATE rule_post SET URLchk='%1' WHERE id=%2")
                        .arg(c.checkUrl ? QString::fromLatin1(server.url("/chk?title=<%title%>")) : QString())
                        .arg(ids.post));
        {
            std::lock_guard g(lock);
            // An answer of "1" tells the engine that the target already has the article.
            checkAnswer = "1";
        }
        log.lines.clear();
        controller->ProcessArticle(QString::number(cutOff));
        EXPECT_EQ(row(cutOff), c.expected);
        // Neither case posts the article a second time.
        EXPECT_EQ(posts, 1);
        EXPECT_EQ(log.contains(QStringLiteral("状态：目标网站已有本文，上次发布已完成，记为已发布"),
                               LogColour::Black),
                  c.checkUrl);
    }
    // Only the case without a check URL logs the purple unknown-outcome warning.
    EXPECT_TRUE(log.containsStarting(QStringLiteral("警告：发布结果未知："), LogColour::Purple));
}

// No note that the request is on its way, no request.
TEST_F(StopRunTest, NothingGoesOutWhenTheStoreCannotNoteThePost)
{
    ASSERT_TRUE(collectList());
    // Writes fail before publishing starts, so the row cannot note the request.
    publishingForward.beforePublish = [&] { folder.setReadOnly(true); };
    const int id = articleId("/art/2.htm");
    const Row before = row(id);
    EXPECT_FALSE(controller->ProcessArticle(QString::number(id)));
    folder.setReadOnly(false);
    // The request was never sent, and the row stays as it was.
    EXPECT_EQ(posts, 0);
    EXPECT_EQ(row(id), before);
    EXPECT_TRUE(
        log.containsStarting(QStringLiteral("错误：发布标记未能写入数据库，本文未发布："), LogColour::Red));
}

// A request that went out and was never answered may have reached the target: its
// outcome is unknown, never a failure that invites publishing it again. One that never
// went out failed.
TEST_F(StopRunTest, AnUnansweredPostHasAnUnknownOutcome)
{
    ASSERT_TRUE(collectList());
    // With a one-second read timeout, the held /post request times out quickly.
    folder.exec(QStringLiteral("UPDATE base SET readtimeout=1"));
    LoadBaseSettings(folder.db(), settings);
    struct Case
    {
        const char* what;
        QByteArray url;
        int errflag;
    };
    // The held /post request never answers and gives 12; a closed port refuses the connection and
    // gives 9.
    const Case cases[] = {
        {"answer never came", server.url("/post"), 12},
        {"connection refused", "http://127.0.0.1:" + QByteArray::number(FreeLoopbackPort()) + "/post", 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        folder.exec(QStringLiteral("UPDATE list SET errflag=0, actionflag=0, postflag=0"));
        folder.exec(QStringLiteral("UPDATE rule_post SET URLpost='%1' WHERE id=%2")
                        .arg(QString::fromLatin1(c.url))
                        .arg(ids.post));
        // In the refused case the hold is never reached, because that URL points at another port.
        server.hold("/post");
        const int id = articleId("/art/2.htm");
        log.lines.clear();
        EXPECT_FALSE(controller->ProcessArticle(QString::number(id)));
        server.releaseHeld();
        const Row after = row(id);
        EXPECT_EQ(after.errflag, c.errflag);
        EXPECT_TRUE(after.actionflag);
        EXPECT_FALSE(after.postflag);
        // Only the unanswered request gets the purple unknown-outcome warning.
        EXPECT_EQ(log.containsStarting(QStringLiteral("警告：发布结果未知："), LogColour::Purple),
                  c.errflag == 12);
    }
}
