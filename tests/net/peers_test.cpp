// Requests through real proxies and an FTP server on 127.0.0.1.

#include "net/download.h"
#include "net/httpclient.h"
#include "netfixture.h"
#include "support/loopbackserver.h"
#include "support/peerprocesses.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace mossgrove;
using namespace mossgrove::test;

namespace {

class PeersTest : public NetTest
{
protected:
    void useProxy(int kind, int port, const char* user, const char* password)
    {
        base.isproxy = kind;
        base.proxyURL = QStringLiteral("127.0.0.1");
        base.proxyport = port;
        base.proxyuser = QString::fromLatin1(user);
        base.proxypwd = QString::fromLatin1(password);
    }
    LoopbackServer server;
};

TEST_F(PeersTest, Socks5ProxyWithCredentials)
{
    SocksProxy proxy("mg", "secret");
    if (!proxy.ready())
        GTEST_SKIP() << qPrintable(proxy.problem());
    server.fixture("/via", "<p>through socks</p>");

    useProxy(2, proxy.port(), "mg", "secret");
    QByteArray url = server.url("/via");
    HttpResult r = HttpGet(ctx, url, {});
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.body, "<p>through socks</p>");

    useProxy(2, proxy.port(), "mg", "wrong");
    const int before = server.requestCount();
    url = server.url("/via");
    EXPECT_FALSE(HttpGet(ctx, url, {}).ok);
    EXPECT_EQ(server.requestCount(), before) << "the request really went through the proxy";

    // The publishing side's bypass goes direct, past the (now unusable) proxy.
    RequestOptions bypass;
    bypass.bypassProxy = true;
    EXPECT_TRUE(HttpPost(ctx, server.url("/via"), "a=1", bypass).ok);
}

TEST_F(PeersTest, HttpProxyWithBasicAuthentication)
{
    HttpProxy proxy("mg", "secret");
    if (!proxy.ready())
        GTEST_SKIP() << qPrintable(proxy.problem());
    server.fixture("/via", "<p>through http proxy</p>");

    useProxy(1, proxy.port(), "mg", "secret");
    QByteArray url = server.url("/via");
    HttpResult r = HttpGet(ctx, url, {});
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.body, "<p>through http proxy</p>");
    EXPECT_FALSE(server.lastRequest().hasHeader("Pragma"));

    useProxy(1, proxy.port(), "mg", "wrong");
    const int before = server.requestCount();
    url = server.url("/via");
    r = HttpGet(ctx, url, {});
    EXPECT_NE(r.body, "<p>through http proxy</p>");
    EXPECT_EQ(server.requestCount(), before);
}

TEST_F(PeersTest, FtpDownloads)
{
    QTemporaryDir served;
    QTemporaryDir down;
    QDir(served.path()).mkdir(QStringLiteral("pub"));
    QFile file(served.filePath(QStringLiteral("pub/data.bin")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const QByteArray payload = QByteArray(70000, 'f') + "end";
    file.write(payload);
    file.close();

    FtpServer ftp(served.path(), "mg", "secret");
    if (!ftp.ready())
        GTEST_SKIP() << qPrintable(ftp.problem());
    const QByteArray url = "ftp://mg:secret@127.0.0.1:" + QByteArray::number(ftp.port()) + "/pub/data.bin";

    QString name = QStringLiteral("local");
    ASSERT_TRUE(FtpDownload(ctx, url, down.path(), 1, name));
    EXPECT_EQ(name, QStringLiteral("local.bin"));
    QFile got(down.filePath(name));
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    EXPECT_EQ(got.readAll(), payload);

    // The server's name, and the same name again: a new file, the first one untouched.
    name = QStringLiteral("x");
    ASSERT_TRUE(FtpDownload(ctx, url, down.path(), 2, name));
    EXPECT_EQ(name, QStringLiteral("data.bin"));
    name = QStringLiteral("x");
    ASSERT_TRUE(FtpDownload(ctx, url, down.path(), 2, name));
    EXPECT_EQ(name, QStringLiteral("x.bin"));

    // A partial file of an earlier attempt is resumed.
    QFile partial(down.filePath(QStringLiteral("resume.bin._tmp")));
    ASSERT_TRUE(partial.open(QIODevice::WriteOnly));
    partial.write(payload.left(1000));
    partial.close();
    name = QStringLiteral("resume");
    ASSERT_TRUE(FtpDownload(ctx, url, down.path(), 1, name));
    QFile resumed(down.filePath(QStringLiteral("resume.bin")));
    ASSERT_TRUE(resumed.open(QIODevice::ReadOnly));
    EXPECT_EQ(resumed.readAll(), payload);

    const bool passive = FtpPassiveMode();
    name = QStringLiteral("missing");
    EXPECT_FALSE(FtpDownload(ctx, url + ".nothere", down.path(), 0, name));
    EXPECT_NE(FtpPassiveMode(), passive) << "a failure switches the transfer mode for the next try";
    FtpPassiveMode() = passive;

    // An HTTP download whose redirects end on the FTP server.
    HttpResponse toFtp;
    toFtp.status = 302;
    toFtp.addHeader("Location", url);
    server.fixture("/mirror", toFtp);
    TRDataCj rule;
    name = QStringLiteral("via");
    ASSERT_TRUE(StartDownload(ctx, rule, server.url("/mirror"), {}, name, 1, down.path()));
    EXPECT_EQ(name, QStringLiteral("via.bin"));
}

} // namespace
