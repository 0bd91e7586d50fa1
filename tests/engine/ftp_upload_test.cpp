/*
 * Tests attachment upload over plain FTP against a writable loopback server whose root is a
 * temporary folder. The fixture points the uploader at that server in passive mode, with remote
 * folder "files" and a local download folder, and starts a run. Each test calls upload() with file
 * names or URLs, then reads the server's folder and the recorded log. The cases cover how the
 * remote folder is built or refused, resuming and skipping, a failed file failing the stage unless
 * forcepost is set, the switch to PORT mode, and a server that never greets.
 */
#include "engine/publish/ftpupload.h"
#include "publish_ftpserver.h"
#include "run/fakes.h"
#include "support/peerprocesses.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace mossgrove;
using namespace mossgrove::test;

namespace {

class FtpUploadTest : public ::testing::Test
{
protected:
    // The server is built from remote.path() in the initializer list. This works because remote is
    // declared before server and members are initialised in declaration order.
    FtpUploadTest() : server(remote.path(), "up", "pw")
    {
        file.cj.down = true;
        file.post.FTP = true;
        file.post.FTPserver = QStringLiteral("127.0.0.1");
        file.post.FTPport = server.port();
        file.post.FTPuser = QStringLiteral("up");
        file.post.FTPpsw = QStringLiteral("pw");
        file.post.FTPpasv = 1;
        file.post.pathfile = QStringLiteral("files");
        file.downloadFolder = local.path() + u'/';
        // The run is started once here, and every upload in a test belongs to it.
        run.BeginRun();
    }

    void writeLocal(const QString& name, const QByteArray& bytes) { write(local.filePath(name), bytes); }
    void writeRemote(const QString& name, const QByteArray& bytes)
    {
        // This creates the folder that pathfile names, so prepared remote files sit where uploads
        // land.
        QDir(remote.path()).mkpath(QStringLiteral("files"));
        write(remote.filePath(QStringLiteral("files/") + name), bytes);
    }
    static void write(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray remoteBytes(const QString& name)
    {
        QFile f(remote.filePath(QStringLiteral("files/") + name));
        // A missing remote file reads as "<missing>", which differs from any expected content,
        // empty included.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    bool upload(const QStringList& files, int attempts = 1, int timeout = 10)
    {
        return uploader.Upload(run, file, plan, attempts, timeout, files);
    }

    QTemporaryDir remote, local;
    WritableFtpServer server;
    RecordingLog log;
    RunState run;
    TRDataFile file;
    TRDataPlan plan;
    FtpUploader uploader;
};

} // namespace

TEST(FtpRemoteFolder, SlashesAndRefusedSettings)
{
    TRDataPost post;
    const QDateTime time(QDate(2026, 3, 9), QTime(1, 2));
    struct Case
    {
        const char* pathfile;
        int ymupdir;
        const char* folder;
    };
    // Backslashes become slashes, and each accepted folder starts and ends with "/". A doubled
    // slash or a colon refuses the setting with an empty result. ymupdir 3 appends year, month and
    // day as three folders, while 4 appends the year and then month and day joined in one folder.
    const Case cases[] = {{"up", 0, "/up/"},
                          {"/", 0, "/"},
                          {"", 0, "/"},
                          {"a\\b", 3, "/a/b/2026/03/09/"},
                          {"a//b", 0, ""},
                          {"a:b", 0, ""},
                          {"/x/", 4, "/x/2026/0309/"}};
    for (const Case& c : cases) {
        post.pathfile = QString::fromLatin1(c.pathfile);
        post.ymupdir = c.ymupdir;
        EXPECT_EQ(FtpRemoteFolder(post, time), QString::fromLatin1(c.folder)) << c.pathfile;
    }
}

TEST_F(FtpUploadTest, ResumesSkipsAndUploads)
{
    if (!server.ready())
        GTEST_SKIP() << server.problem().toStdString();
    // The remote copy holds the first half, so only the remaining 150000 bytes need sending.
    const QByteArray big(300000, 'b');
    writeLocal(QStringLiteral("half.bin"), big);
    writeRemote(QStringLiteral("half.bin"), big.left(150000));
    writeLocal(QStringLiteral("same.bin"), QByteArray(100, 'n'));
    // The remote file has the same size but different bytes. It counts as already there and is not
    // sent, so the match is by size.
    writeRemote(QStringLiteral("same.bin"), QByteArray(100, 'r'));
    writeLocal(QStringLiteral("new, odd.bin"), "fresh");
    writeLocal(QStringLiteral("empty.bin"), "");
    // deldownfile removes each local file once it is up; this is checked below on new, odd.bin.
    plan.deldownfile = true;

    // A URL, a name with a query string and a name with a comma and space each resolve to the bare
    // file name. empty.bin is reported as an invalid file.
    EXPECT_TRUE(upload({QStringLiteral("http://t/x/half.bin"), QStringLiteral("same.bin?v=1"),
                        QStringLiteral("new, odd.bin"), QStringLiteral("empty.bin")}));
    EXPECT_EQ(remoteBytes(QStringLiteral("half.bin")), big);
    EXPECT_EQ(remoteBytes(QStringLiteral("same.bin")), QByteArray(100, 'r')); // not sent again
    EXPECT_EQ(remoteBytes(QStringLiteral("new, odd.bin")), QByteArray("fresh"));
    EXPECT_TRUE(log.contains(QStringLiteral("状态：开始续传文件"), LogColour::Green));
    EXPECT_TRUE(log.contains(QStringLiteral("状态：文件已存在"), LogColour::Black));
    EXPECT_TRUE(log.contains(QStringLiteral("提示：文件无效"), LogColour::Blue));
    EXPECT_FALSE(QFile::exists(local.filePath(QStringLiteral("new, odd.bin"))));
    EXPECT_TRUE(log.contains(QStringLiteral("状态：FTP上传开始"), LogColour::Black));
}

TEST_F(FtpUploadTest, AFileGivenUpOnFailsTheStage)
{
    if (!server.ready())
        GTEST_SKIP() << server.problem().toStdString();
    writeLocal(QStringLiteral("good.bin"), "good");
    // The missing file is taken first (from the end), used up and dropped; the other one
    // still goes up, but the article's files did not all arrive.
    EXPECT_FALSE(upload({QStringLiteral("good.bin"), QStringLiteral("missing.bin")}));
    EXPECT_EQ(remoteBytes(QStringLiteral("good.bin")), QByteArray("good"));
    EXPECT_TRUE(log.contains(QStringLiteral("错误：附件FTP上传失败"), LogColour::Red));

    // A missing file alone is a failure too, not a skipped success; with forcepost the
    // stage goes on.
    EXPECT_FALSE(upload({QStringLiteral("missing.bin")}));
    plan.forcepost = true;
    EXPECT_TRUE(upload({QStringLiteral("missing.bin")}));
    EXPECT_TRUE(log.contains(QStringLiteral("提示：已启用强制发布，继续执行"), LogColour::Blue));
}

TEST_F(FtpUploadTest, RefusedFolderAndModeSwitch)
{
    file.post.pathfile = QStringLiteral("a//b");
    // The folder is refused before anything connects, so x.bin need not exist; forcepost then lets
    // the stage pass anyway.
    EXPECT_FALSE(upload({QStringLiteral("x.bin")}));
    EXPECT_TRUE(log.contains(QStringLiteral("错误：FTP附件目录参数错误，请检查设置"), LogColour::Red));
    plan.forcepost = true;
    EXPECT_TRUE(upload({QStringLiteral("x.bin")}));

    plan.forcepost = false;
    file.post.pathfile = QStringLiteral("files");
    file.post.FTPport = FreeLoopbackPort(); // nothing listens there
    // With mode 2 and two attempts, the first failed attempt is retried in PORT mode, as the log
    // shows, before the stage fails.
    file.post.FTPpasv = 2;
    writeLocal(QStringLiteral("x.bin"), "x");
    EXPECT_FALSE(upload({QStringLiteral("x.bin")}, 2));
    EXPECT_TRUE(
        log.contains(QStringLiteral("状态：FTP尝试更换连接模式为PORT重新上传附件"), LogColour::Green));
    EXPECT_TRUE(log.contains(QStringLiteral("错误：FTP连接失败"), LogColour::Red));
}

TEST_F(FtpUploadTest, SilentServerTimesOutAndTheNextJobStartsClean)
{
    // A listener that never greets: the connection opens, the FTP client waits.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // Port 0 in the zeroed address lets the kernel pick a free port, which getsockname reads back.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    // The kernel completes connections queued on a listening socket. The client therefore connects
    // but never gets a greeting, and runs into the one-second timeout.
    ASSERT_EQ(::listen(fd, 4), 0);
    file.post.FTPport = ntohs(addr.sin_port);
    writeLocal(QStringLiteral("x.bin"), "x");

    EXPECT_FALSE(upload({QStringLiteral("x.bin")}, 2, 1));
    EXPECT_TRUE(log.contains(QStringLiteral("状态：FTP连接超时"), LogColour::Blue));
    ::close(fd);

    // The same worker then serves a real server.
    if (!server.ready())
        GTEST_SKIP() << server.problem().toStdString();
    // The same uploader, run and log carry over from the timed-out job.
    file.post.FTPport = server.port();
    EXPECT_TRUE(upload({QStringLiteral("x.bin")}));
    EXPECT_EQ(remoteBytes(QStringLiteral("x.bin")), QByteArray("x"));
}
