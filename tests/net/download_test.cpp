/*
 * Exercises DownloadFile and StartDownload against a LoopbackServer. Each test registers answers
 * through serve and downloads into a temporary folder. It then checks the name the call writes
 * back into its name argument, the bytes on disk and what is left in the folder. The integer mode
 * picks where the name comes from, as the NamingModes cases show, and a taken name gets a numbered
 * suffix rather than being replaced. Other tests cover error statuses, redirects, form posts,
 * thunder links, local files, the size cap in ctx.maxDownloadBytes and the removal of the ._tmp
 * part file.
 */
#include "net/download.h"
#include "netfixture.h"
#include "rules/codepage.h"
#include "support/loopbackserver.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace mossgrove;
using namespace mossgrove::test;

namespace {

// Each starts with the PNG or JPEG signature and then filler, so the content-based naming can tell
// them apart from whatever type is declared.
const QByteArray kPng = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(100, 'p');
const QByteArray kJpeg = QByteArray("\xFF\xD8\xFF\xE0", 4) + QByteArray(100, 'j');

class DownloadTest : public NetTest
{
protected:
    // If the temporary folder could not be made, every file check below would mean nothing, so
    // this is reported at construction.
    DownloadTest() { EXPECT_TRUE(dir.isValid()); }

    // Returns an empty array when the file is missing, so a comparison fails instead of erroring.
    QByteArray fileBytes(const QString& name) const
    {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Only plain files, sorted by name, so an empty list means nothing was saved and no part file
    // was left.
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files, QDir::Name); }

    // Registers a fixed answer for path. Content-Disposition is sent only when a value is given,
    // and the status defaults to 200.
    void serve(const QByteArray& path, const QByteArray& body, const QByteArray& type,
               const QByteArray& disposition = {}, int status = 200)
    {
        HttpResponse r;
        r.status = status;
        r.body = body;
        r.contentType = type;
        if (!disposition.isEmpty())
            r.addHeader("Content-Disposition", disposition);
        server.fixture(path, r);
    }

    // Uses default request options and the fixture folder. The name argument is both the proposed
    // name and where the final name is written back.
    DownloadResult download(const QByteArray& path, QString& name, int mode)
    {
        QByteArray url = server.url(path);
        return DownloadFile(ctx, url, {}, dir.path(), name, mode);
    }

    LoopbackServer server;
    QTemporaryDir dir;
};

TEST_F(DownloadTest, NamingModes)
{
    serve("/get/report", "%PDF-1.4 body", "application/pdf", "attachment; filename=\"report.pdf\"");
    serve("/img/photo.gif", kJpeg, "image/jpeg");
    serve("/img/pic", kPng, "image/jpeg");
    serve("/f/%E4%B8%AD%E6%96%87.txt", "text", "text/plain");
    // Colon and question mark become lowercase percent escapes, so a:b?.txt is saved as
    // a%3ab%3f.txt.
    serve("/odd", "x1234", "text/plain", "attachment; filename=\"a:b?.txt\"");
    struct Case
    {
        const char* what;
        QByteArray path;
        QString proposed;
        int mode;
        QString expected;
    };
    // As these cases show, mode 0 keeps the proposed name and mode 1 adds an extension taken from
    // the content. Mode 2 uses the server's name, and mode 3 joins the server's base name with the
    // proposed extension. For example, photo.gif served as image/jpeg with JPEG bytes becomes
    // a1.jpg, and in the next case the PNG signature wins over the declared image/jpeg.
    const Case cases[] = {
        {"server name from the disposition", "/get/report", QStringLiteral("x"), 2,
         QStringLiteral("report.pdf")},
        {"proposed name as it is", "/get/report", QStringLiteral("keep.me"), 0, QStringLiteral("keep.me")},
        {"proposed + type extension, bytes win", "/img/photo.gif", QStringLiteral("a1"), 1,
         QStringLiteral("a1.jpg")},
        {"png bytes correct the extension", "/img/pic", QStringLiteral("a2"), 1, QStringLiteral("a2.png")},
        {"server base + proposed extension", "/get/report", QStringLiteral("n.doc"), 3,
         QStringLiteral("report.doc")},
        {"percent-escaped UTF-8 name", "/f/%E4%B8%AD%E6%96%87.txt", QStringLiteral("x"), 2,
         QStringLiteral("中文.txt")},
        {"characters a file name cannot hold", "/odd", QStringLiteral("x"), 2,
         QStringLiteral("a%3ab%3f.txt")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QString name = c.proposed;
        ASSERT_EQ(download(c.path, name, c.mode), DownloadResult::Done);
        EXPECT_EQ(name, c.expected);
        EXPECT_TRUE(QFile::exists(dir.filePath(c.expected)));
        // After a success, no ._tmp part is left next to the final name.
        EXPECT_FALSE(QFile::exists(dir.filePath(c.expected + QStringLiteral("._tmp"))));
    }
    EXPECT_EQ(fileBytes(QStringLiteral("report.pdf")), "%PDF-1.4 body");
    EXPECT_EQ(fileBytes(QStringLiteral("a2.png")), kPng);
}

// Each Content-Disposition name carries path parts: parent steps, an escaped slash, a bare .. and
// an absolute path. The download into folder, which does not exist yet, must still succeed with a
// single-component name inside it.
TEST_F(DownloadTest, HostileServerNamesStayInTheFolder)
{
    QTemporaryDir outer;
    const QString folder = outer.filePath(QStringLiteral("down"));
    serve("/evil1", "e1", "text/plain", "attachment; filename=\"../../escaped.txt\"");
    serve("/evil2", "e2", "text/plain", "attachment; filename=\"..\"");
    serve("/evil3", "e3", "text/plain", "attachment; filename=\"%2e%2e%2fup.txt\"");
    serve("/evil4", "e4", "text/plain", "attachment; filename=\"/etc/passwd\"");
    for (const QByteArray path : {"/evil1", "/evil2", "/evil3", "/evil4"}) {
        SCOPED_TRACE(path.constData());
        QString name = QStringLiteral("safe");
        QByteArray url = server.url(path);
        ASSERT_EQ(DownloadFile(ctx, url, {}, folder, name, 2), DownloadResult::Done);
        EXPECT_FALSE(name.contains(u'/'));
        EXPECT_NE(name, QStringLiteral(".."));
        EXPECT_TRUE(QFileInfo(QDir(folder).filePath(name)).isFile());
    }
    // Nothing outside the download folder was written.
    EXPECT_EQ(QDir(outer.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("down")});
    // At least one of the four names fell back to the proposed name "safe".
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).contains(QStringLiteral("safe")));
}

// Mode 2 would name the file report.pdf, which already exists. The download falls back to the
// proposed name with the server's extension, p7.pdf. A second run finds p7.pdf taken and adds _1.
TEST_F(DownloadTest, AnExistingFileIsNeverOverwritten)
{
    QFile existing(dir.filePath(QStringLiteral("report.pdf")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("precious");
    existing.close();
    serve("/get/report", "new body", "application/pdf", "attachment; filename=\"report.pdf\"");

    QString name = QStringLiteral("p7");
    ASSERT_EQ(download("/get/report", name, 2), DownloadResult::Done);
    EXPECT_EQ(name, QStringLiteral("p7.pdf"));
    name = QStringLiteral("p7");
    ASSERT_EQ(download("/get/report", name, 2), DownloadResult::Done);
    EXPECT_EQ(name, QStringLiteral("p7_1.pdf"));
    EXPECT_EQ(fileBytes(QStringLiteral("report.pdf")), "precious");
    EXPECT_EQ(fileBytes(QStringLiteral("p7_1.pdf")), "new body");
}

// Each status replaces the previous fixture on the same path, and none may leave a file or change
// the name. Port 1 on loopback is expected to refuse, which covers a failure with no answer at
// all.
TEST_F(DownloadTest, ErrorStatusesAreFailures)
{
    for (int status : {401, 403, 404, 407, 500}) {
        SCOPED_TRACE(status);
        serve("/err", "<html>error page</html>", "text/html", {}, status);
        QString name = QStringLiteral("e");
        EXPECT_EQ(download("/err", name, 0), DownloadResult::Failed);
        EXPECT_EQ(name, QStringLiteral("e"));
    }
    EXPECT_TRUE(files().isEmpty()) << qPrintable(files().join(u','));
    QString name = QStringLiteral("n");
    QByteArray url = "http://127.0.0.1:1/x";
    EXPECT_EQ(DownloadFile(ctx, url, {}, dir.path(), name, 0), DownloadResult::Failed);
}

// With mode 2 the name comes from the URL where the redirects ended. A redirect to ftp is not
// followed: the call reports FtpRedirect and writes the target back into url.
TEST_F(DownloadTest, RedirectsAreFollowedAndFtpTargetsReported)
{
    HttpResponse toFile;
    toFile.status = 302;
    toFile.addHeader("Location", "/img/final.png");
    server.fixture("/go", toFile);
    serve("/img/final.png", kPng, "image/png");
    QString name = QStringLiteral("x");
    ASSERT_EQ(download("/go", name, 2), DownloadResult::Done);
    EXPECT_EQ(name, QStringLiteral("final.png")) << "named after where the redirects ended";

    HttpResponse toFtp;
    toFtp.status = 302;
    toFtp.addHeader("Location", "ftp://127.0.0.1:1/pub/a.zip");
    server.fixture("/ftp", toFtp);
    QByteArray url = server.url("/ftp");
    name = QStringLiteral("y");
    EXPECT_EQ(DownloadFile(ctx, url, {}, dir.path(), name, 2), DownloadResult::FtpRedirect);
    EXPECT_EQ(url, "ftp://127.0.0.1:1/pub/a.zip");
}

// Passing a form makes the download a POST with the form as its body. The query stays on the URL,
// and mode 1 still names the file from its JPEG bytes.
TEST_F(DownloadTest, PostVariantSendsTheForm)
{
    serve("/dl.php", kJpeg, "image/jpeg");
    QByteArray url = server.url("/dl.php?id=7");
    const QByteArray form = "id=7";
    QString name = QStringLiteral("f");
    ASSERT_EQ(DownloadFile(ctx, url, {}, dir.path(), name, 1, &form), DownloadResult::Done);
    EXPECT_EQ(server.lastRequest().method, "POST");
    EXPECT_EQ(server.lastRequest().body, "id=7");
    EXPECT_EQ(name, QStringLiteral("f.jpg"));
}

TEST_F(DownloadTest, StartDownloadLinksAndLocalFiles)
{
    serve("/a.jpg", kJpeg, "image/jpeg");
    TRDataCj rule;
    // thunder:// wraps "AA" + URL + "ZZ" in base64.
    const QByteArray link = "thunder://" + ("AA" + server.url("/a.jpg") + "ZZ").toBase64();
    QString name = QStringLiteral("T1");
    ASSERT_TRUE(StartDownload(ctx, rule, link, {}, name, 1, dir.path()));
    EXPECT_EQ(name, QStringLiteral("t1.jpg")) << "the proposed name is lower-cased";
    // One start line and one line with the decoded URL show that the link was unwrapped exactly
    // once.
    EXPECT_EQ(log.count(QStringLiteral("执行：开始下载文件：")), 1);
    EXPECT_EQ(log.count(QStringLiteral("执行：文件网址解析：\r\n      ") + ToWide(server.url("/a.jpg"))), 1);

    // Base64 of text without the AA...ZZ frame fails to decode, and that failure is logged once.
    name = QStringLiteral("bad");
    EXPECT_FALSE(
        StartDownload(ctx, rule, "thunder://" + QByteArray("no frame").toBase64(), {}, name, 0, dir.path()));
    EXPECT_EQ(log.count(QStringLiteral("状态：文件网址解码失败")), 1);

    // A local file: copied for a rule that reads a local site, refused for a web page.
    QTemporaryDir source;
    QFile local(source.filePath(QStringLiteral("doc.txt")));
    ASSERT_TRUE(local.open(QIODevice::WriteOnly));
    local.write("local bytes");
    local.close();
    const QByteArray path = ToNarrow(local.fileName());
    name = QStringLiteral("l");
    // A bare local path with a web page as referrer is refused.
    EXPECT_FALSE(StartDownload(ctx, rule, path, server.url("/page.htm"), name, 2, dir.path()));
    rule.Urllist = ToWide(ToNarrow(source.path()) + "/");
    ASSERT_TRUE(StartDownload(ctx, rule, "file://" + path, {}, name, 2, dir.path()));
    EXPECT_EQ(name, QStringLiteral("doc.txt"));
    EXPECT_EQ(fileBytes(name), "local bytes");
}

} // namespace

namespace {

// The cap is 1 MiB. The plain file is over it on the wire, and the gzip one only after inflating,
// with compression requested. Both must fail, log the cap line once and leave no file, while a
// body of exactly the cap is still saved.
TEST_F(DownloadTest, FilesOverTheCapFailAndLeaveNothing)
{
    ctx.maxDownloadBytes = 1024 * 1024;
    const QByteArray big = kPng + QByteArray(2 * 1024 * 1024, 'p');
    serve("/big.png", big, "image/png");
    // A compression bomb: small on the wire, far over the cap once inflated.
    HttpResponse bomb;
    bomb.body = GzipBytes(kPng + QByteArray(32 * 1024 * 1024, '\0'));
    bomb.contentType = "application/octet-stream";
    bomb.addHeader("Content-Encoding", "gzip");
    server.fixture("/bomb.png", bomb);
    // The compressed size is below the cap, so only the inflated count can trip it.
    ASSERT_LT(bomb.body.size(), ctx.maxDownloadBytes);

    for (const char* path : {"/big.png", "/bomb.png"}) {
        SCOPED_TRACE(path);
        // Clearing the log per path makes the count of the cap line apply to this download alone.
        log.lines.clear();
        QByteArray url = server.url(path);
        RequestOptions options;
        options.compressed = true;
        QString name = QStringLiteral("p");
        EXPECT_EQ(DownloadFile(ctx, url, options, dir.path(), name, kNameProposedPlusExtension),
                  DownloadResult::Failed);
        EXPECT_EQ(log.count(QStringLiteral("状态：文件超过1MB，已放弃下载")), 1);
        EXPECT_TRUE(files().isEmpty()) << qPrintable(files().join(u','));
    }
    // At the cap exactly is still a file.
    serve("/fits.png", big.left(ctx.maxDownloadBytes), "image/png");
    QString name = QStringLiteral("p");
    EXPECT_EQ(download("/fits.png", name, kNameProposedPlusExtension), DownloadResult::Done);
    EXPECT_EQ(fileBytes(name).size(), ctx.maxDownloadBytes);
}

} // namespace

namespace {

// A download makes its folder when it is not there yet, also when nothing is saved; and
// every HTTP download, saved or not, takes its "._tmp" part away before it returns, so
// nothing is counted for the folder's next sweep.
TEST_F(DownloadTest, MakesItsFolderAndLeavesNoPart)
{
    serve("/ok.png", kPng, "image/png");
    serve("/gone.png", "missing", "text/html", {}, 404);
    // A 1 KiB cap makes the big answer fail part-way through writing, the third way tested here to
    // end without a file.
    ctx.maxDownloadBytes = 1024;
    serve("/big.png", kPng + QByteArray(4096, 'p'), "image/png");
    struct Case
    {
        const char* path;
        DownloadResult result;
    } cases[] = {
        {"/ok.png", DownloadResult::Done},
        {"/gone.png", DownloadResult::Failed},
        {"/big.png", DownloadResult::Failed}, // cut off while the part was being written
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Each case gets a fresh nested folder (day1/pictures, day2/pictures, day3/pictures), so
        // both the folder and its parent must be created.
        const QString folder = dir.filePath(QStringLiteral("day%1/pictures").arg(++n));
        // DownloadsLeavingPartialFiles is a running count, so comparing it before and after shows
        // whether this call left a part file behind.
        const quint64 partsBefore = DownloadsLeavingPartialFiles();
        QByteArray url = server.url(c.path);
        QString name = QStringLiteral("p");
        EXPECT_EQ(DownloadFile(ctx, url, {}, folder, name, kNameProposedPlusExtension), c.result);
        EXPECT_TRUE(QDir(folder).exists());
        const QStringList left = QDir(folder).entryList(QDir::Files);
        EXPECT_EQ(left,
                  c.result == DownloadResult::Done ? QStringList{QStringLiteral("p.png")} : QStringList{})
            << qPrintable(left.join(u','));
        EXPECT_EQ(DownloadsLeavingPartialFiles(), partsBefore);
    }
    // Nothing listens: no answer, and still the folder.
    const QString folder = dir.filePath(QStringLiteral("unanswered"));
    QByteArray url = "http://127.0.0.1:1/x.png";
    QString name = QStringLiteral("n");
    EXPECT_EQ(DownloadFile(ctx, url, {}, folder, name, 0), DownloadResult::Failed);
    EXPECT_TRUE(QDir(folder).exists());
}

} // namespace
