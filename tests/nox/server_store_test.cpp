// The console front end on a store of a PostgreSQL server: creating it, copying a file
// into it, and starting on it from --database or from the ini file.

#include "storage/database.h"
#include "storage/inifile.h"
#include "storage/settings.h"
#include "support/pgserver.h"
#include "support/testdb.h"

#include <QDir>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace mossgrove;
using namespace mossgrove::test;

namespace {

// Result of one run of the console program: its exit code, or -1 when it did not exit on its own,
// and everything it wrote.
struct Finished
{
    // Stays -1 unless the process exits normally, so a crash or the kill after the timeout leaves
    // it at -1.
    int code = -1;
    QString output;
};

// Runs the program named by MOSSGROVE_NOX with the given arguments and waits up to a minute.
// Standard output and error are merged, so the output checked below holds both. A run that
// overruns is killed and given five more seconds to end.
Finished nox(const QStringList& arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(MOSSGROVE_NOX), arguments);
    Finished f;
    // Killing a hung program makes its expectation fail instead of hanging the whole test.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(5000);
    }
    // exitCode() only means something for a normal exit, so a crash or a kill reports -1, which no
    // expectation here accepts.
    f.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    f.output = QString::fromUtf8(p.readAll());
    return f;
}

} // namespace

TEST(ServerStore, CreateCopyAndStartOnAServerDatabase)
{
    // Machines without the server programs or the driver skip this test rather than fail it.
    if (!PostgresServer::Installed())
        GTEST_SKIP() << "PostgreSQL variant skipped: the server programs or Qt's driver are missing";
    PostgresServer server;
    ASSERT_TRUE(server.ready()) << server.problem().toStdString();
    // Two empty databases: one for the program to create its schema in, and one for a file store
    // to be copied into.
    ASSERT_TRUE(server.createDatabase(QStringLiteral("created")) &&
                server.createDatabase(QStringLiteral("copied")));
    const QString created = server.url(QStringLiteral("created"));
    const QString copied = server.url(QStringLiteral("copied"));

    Finished f = nox({QStringLiteral("--create-database"), created});
    EXPECT_EQ(f.code, 0) << f.output.toStdString();
    // Creating a store that already exists must end with exit code 3 instead of building it again.
    f = nox({QStringLiteral("--create-database"), created});
    EXPECT_EQ(f.code, 3) << f.output.toStdString(); // never twice

    // A folder without mv.mdb starts on the server's store, named on the command line
    // or in the ini file.
    QTemporaryDir folder;
    f = nox({QStringLiteral("--folder"), folder.path(), QStringLiteral("--database"), created});
    EXPECT_EQ(f.code, 0) << f.output.toStdString();
    // The freshly created store holds no plans, so the start reports zero.
    EXPECT_TRUE(f.output.contains(QStringLiteral("方案 0 个"))) << f.output.toStdString();

    TestFolder source;
    // The source file store gets one plan with two articles: one waiting, and one with both flags
    // set to 1. The status line below counts them as 1 waiting and 1 published.
    const int plan = source.insert(QStringLiteral("plan"), {{QStringLiteral("name"), QStringLiteral("甲")}});
    const int waiting =
        source.insert(QStringLiteral("list"),
                      {{QStringLiteral("planid"), plan}, {QStringLiteral("title"), QStringLiteral("文")}});
    source.insert(QStringLiteral("list"), {{QStringLiteral("planid"), plan},
                                           {QStringLiteral("actionflag"), 1},
                                           {QStringLiteral("postflag"), 1}});
    f = nox({QStringLiteral("--copy-database"), source.dbPath(), copied});
    EXPECT_EQ(f.code, 0) << f.output.toStdString();
    // Writing the copied store's URL under database/url in the folder's ini file lets the next
    // start find it without --database.
    IniFile ini(QDir(folder.path()).filePath(QString::fromLatin1(kIniFileName)));
    QString error;
    ASSERT_TRUE(ini.writeString(QStringLiteral("database"), QStringLiteral("url"), copied, &error));
    // No --database here, so the store comes from the ini file, and its copied plan shows.
    f = nox({QStringLiteral("--folder"), folder.path()});
    EXPECT_EQ(f.code, 0) << f.output.toStdString();
    EXPECT_TRUE(f.output.contains(QStringLiteral("方案 1 个"))) << f.output.toStdString();

    // What the processes sharing the store are doing, read beside them (no instance lock).
    f = nox({QStringLiteral("--folder"), folder.path(), QStringLiteral("--status")});
    EXPECT_EQ(f.code, 0) << f.output.toStdString();
    EXPECT_TRUE(f.output.contains(
        QStringLiteral("方案 %1 甲：待处理 1 篇，处理中 0 篇，已发布 1 篇，失败 0 篇").arg(plan)))
        << f.output.toStdString();
    {
        // A separate connection adds a claim on the waiting article by worker-1, process 4711,
        // lasting an hour. It lives in its own block, which ends before the program runs again.
        Database db(QStringLiteral("status-claim"));
        ASSERT_TRUE(db.open(copied, &error)) << error.toStdString();
        QSqlQuery q(db.handle());
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO claim VALUES (%1, %2, 'worker-1', 4711, now(), "
                                          "now() + interval '1 hour')")
                               .arg(waiting)
                               .arg(plan)))
            << q.lastError().text().toStdString();
    }
    f = nox({QStringLiteral("--folder"), folder.path(), QStringLiteral("--status")});
    // With the claim in place, the article counts as in progress instead of waiting. The claim's
    // worker and process are listed under the article's id.
    EXPECT_TRUE(f.output.contains(QStringLiteral("待处理 0 篇，处理中 1 篇"))) << f.output.toStdString();
    EXPECT_TRUE(f.output.contains(QStringLiteral("文章 %1：worker-1:4711 自 ").arg(waiting)))
        << f.output.toStdString();

    // A server that does not answer is a failed start, not an empty store.
    f = nox({QStringLiteral("--folder"), folder.path(), QStringLiteral("--database"),
             QStringLiteral("postgresql://nobody@127.0.0.1:1/none?connect_timeout=3")});
    // Port 1 with a three-second connect timeout fails quickly, and the run must end with 1, not
    // with the 0 of a successful start.
    EXPECT_EQ(f.code, 1) << f.output.toStdString();
}
