// The "._tmp" parts of downloads that the end of an article sweeps from its folder.

#include "base/runstate.h"
#include "net/download.h"
#include "net/netcontext.h"
#include "run/stages.h"
#include "support/peerprocesses.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace mossgrove;
using namespace mossgrove::test;

namespace {

bool touch(const QDir& dir, const QString& name)
{
    QFile f(dir.filePath(name));
    return f.open(QIODevice::WriteOnly) && f.write("part") == 4;
}

TEST(ArticlePartFiles, PartsLeftBeforeTheRunOrByAFailedDownloadAreSwept)
{
    QTemporaryDir served;
    QTemporaryDir down;
    ASSERT_TRUE(served.isValid() && down.isValid());
    FtpServer ftp(served.path(), "mg", "secret");
    if (!ftp.ready())
        GTEST_SKIP() << qPrintable(ftp.problem());
    RunState run;
    run.BeginRun();
    TRDATABASE base;
    base.readtimeout = 10;
    base.trymax = 1;
    NetworkContext ctx{run, base};
    const QDir dl(down.path());
    TRDataFile article;
    article.cj.down = true;
    article.downloadFolder = down.path();

    // The first article in the folder takes what a process that died mid-download left.
    ASSERT_TRUE(touch(dl, QStringLiteral("earlier.jpg._tmp")));
    ASSERT_TRUE(touch(dl, QStringLiteral("kept.jpg")));
    CleanupArticleFiles(article);
    EXPECT_FALSE(dl.exists(QStringLiteral("earlier.jpg._tmp")));
    EXPECT_TRUE(dl.exists(QStringLiteral("kept.jpg")));

    // A failed (or stopped) FTP transfer keeps its part for a new attempt; the article's
    // end takes it, although the folder was swept already.
    const QByteArray url = "ftp://mg:secret@127.0.0.1:" + QByteArray::number(ftp.port()) + "/missing.bin";
    const bool passive = FtpPassiveMode();
    QString name = QStringLiteral("missing");
    EXPECT_FALSE(FtpDownload(ctx, url, down.path(), 0, name));
    FtpPassiveMode() = passive;
    ASSERT_TRUE(dl.exists(QStringLiteral("missing._tmp"))) << "the case needs a part left behind";
    CleanupArticleFiles(article);
    EXPECT_FALSE(dl.exists(QStringLiteral("missing._tmp")));
}

} // namespace
