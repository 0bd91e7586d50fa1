/*
 * Drives CheckForUpdate against a LoopbackServer that serves an information file of #key=value#
 * entries. The cases are no host or incomplete information, a busy run, a newer restarter, and a
 * newer product number that hands over to the restarter. The UpdateTest fixture makes a folder
 * with a database and a script named mvrs. The script answers --version with a given version and
 * otherwise writes its arguments, each followed by |, to launched.txt, which shows how the
 * restarter was started.
 */
#include "fakes.h"
#include "run/update.h"
#include "storage/inifile.h"
#include "storage/settings.h"
#include "support/loopbackserver.h"
#include "support/testdb.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace mossgrove;
using namespace mossgrove::test;

namespace {

// A stand-in restarter: reports its version, and records how it was started.
QByteArray fakeRestarter(const QByteArray& version, const QString& record)
{
    // With 2|123|x as arguments, the record file holds 2|123|x|, so splitting on | leaves an empty
    // last element.
    return "#!/bin/sh\nif [ \"$1\" = --version ]; then echo " + version +
           "; exit 0; fi\nprintf '%s|' \"$@\" > '" + record.toUtf8() + "'\n";
}

void writeExecutable(const QString& path, const QByteArray& content)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
    f.close();
    // Permissions are set after close; owner read, write and execute let the script run.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Runs the program with --version for up to five seconds and returns its trimmed output.
QString versionOf(const QString& path)
{
    QProcess p;
    p.start(path, {QStringLiteral("--version")});
    p.waitForFinished(5000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

class UpdateTest : public ::testing::Test
{
protected:
    UpdateTest() : ctx{run, settings.base}
    {
        LoadBaseSettings(folder.db(), settings);
        settings.base.readtimeout = 5;
        record = QDir(folder.path()).filePath(QStringLiteral("launched.txt"));
        writeExecutable(restarter(), fakeRestarter("2.7.0", record));
        check.programFolder = folder.path();
        check.updateHost = server.url("");
        check.db = folder.db();
        // Points at the fixture's product, so a test can see CheckForUpdate change it.
        check.productNumber = &product;
        // These arguments reach the restarter as one quoted command line.
        check.programArguments = {QStringLiteral("/opt/mossgrove/mossgrove"), QStringLiteral("/auto")};
    }
    QString restarter() const { return QDir(folder.path()).filePath(QStringLiteral("mvrs")); }
    void publish(const QByteArray& productVer, const QByteArray& updaterVer, qint64 size,
                 const QByteArray& url, const QByteArray& extra = {})
    {
        // Each value is wrapped in # and the entries are separated by CRLF; extra is appended
        // after the last entry.
        server.fixture("/update/mv2update.inf",
                       "#product_ver=" + productVer + "#\r\n#updater_ver=" + updaterVer +
                           "#\r\n#updater_size=" + QByteArray::number(size) + "#\r\n#updater_url=" + url +
                           "#" + extra,
                       "text/plain");
    }

    TestFolder folder;
    ProgramSettings settings;
    RunState run;
    NetworkContext ctx;
    RecordingLog log;
    LoopbackServer server;
    UpdateCheck check;
    QString record;
    int product = 20000;
};

} // namespace

TEST_F(UpdateTest, NoServerOrIncompleteInformation)
{
    // Without a host the check stops as NotConnected and logs the green line.
    check.updateHost.clear();
    EXPECT_EQ(CheckForUpdate(ctx, check), UpdateOutcome::NotConnected);
    EXPECT_TRUE(log.contains(QStringLiteral("\r\n未连接到MV升级中心，升级未完成"), LogColour::Green));

    // The announcement is stored even when the rest is missing, as a value, never as SQL.
    check.updateHost = server.url("");
    const QString hostile = QStringLiteral("公告\"; DROP TABLE plan; --");
    server.fixture("/update/mv2update.inf", "#adcontent=" + hostile.toUtf8() + "#",
                   "text/plain; charset=utf-8");
    run.autoMode = true;
    EXPECT_EQ(CheckForUpdate(ctx, check), UpdateOutcome::NotConnected);
    EXPECT_TRUE(run.autoMode); // restored after the check
    QSqlQuery q(folder.db());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT Reserve1 FROM base")) && q.next());
    // The announcement lands in Reserve1 of base.
    EXPECT_FALSE(q.value(0).toString().isEmpty());
    // The plan table still exists.
    EXPECT_TRUE(q.exec(QStringLiteral("SELECT count(*) FROM plan")));

    // A busy run is refused before anything else, with a single message through showMessage.
    run.busy = true;
    QStringList messages;
    check.showMessage = [&](const QString& m) { messages << m; };
    EXPECT_EQ(CheckForUpdate(ctx, check), UpdateOutcome::Busy);
    EXPECT_EQ(messages, QStringList{QStringLiteral("正在执行采集，请停止采集后更新！")});
}

TEST_F(UpdateTest, NewerRestarterIsSwappedInOnlyWhenComplete)
{
    const QByteArray newer = fakeRestarter("2.8.0", record);
    server.fixture("/update/mvrs", newer, "application/octet-stream");

    // A failed download and a download of the wrong size both keep the working restarter.
    publish("20000", "2.8.0", newer.size(), server.url("/update/missing"));
    EXPECT_EQ(CheckForUpdate(ctx, check), UpdateOutcome::RestarterFailed);
    EXPECT_TRUE(log.contains(QStringLiteral("\r\n升级程序mvrs.exe更新失败，升级未完成"), LogColour::Green));
    EXPECT_EQ(versionOf(restarter()), QStringLiteral("2.7.0"));
    // One byte more than the served file, so the finished download does not match and is dropped.
    publish("20000", "2.8.0", newer.size() + 1, server.url("/update/mvrs"));
    EXPECT_EQ(CheckForUpdate(ctx, check), UpdateOutcome::RestarterFailed);
    EXPECT_EQ(versionOf(restarter()), QStringLiteral("2.7.0"));
    // No partial download is left beside mvrs.
    EXPECT_EQ(QDir(folder.path()).entryList({QStringLiteral("mvrs*")}, QDir::Files), QStringList{"mvrs"});

    publish("20000", "2.8.0", newer.size(), server.url("/update/mvrs"));
    // Swapping the restarter is all that is needed: the published product number equals the
    // current one.
    EXPECT_EQ(CheckForUpdate(ctx, check), UpdateOutcome::UpToDate);
    EXPECT_TRUE(log.contains(QStringLiteral("\r\n升级程序mvrs.exe已更新"), LogColour::Blue));
    EXPECT_EQ(versionOf(restarter()), QStringLiteral("2.8.0"));
}

TEST_F(UpdateTest, NewerProductHandsOverToTheRestarter)
{
    QFile self(restarter());
    ASSERT_TRUE(self.open(QIODevice::ReadOnly));
    const qint64 size = self.size();
    self.close();
    // The published size and version match the installed mvrs, so no swap happens, and the newer
    // product number, 20100 against 20000, launches the update.
    publish("20100", "2.7.0", size, server.url("/update/mvrs"));
    EXPECT_EQ(CheckForUpdate(ctx, check), UpdateOutcome::UpdateLaunched);
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(record) && waited.elapsed() < 5000)
        QThread::msleep(20);
    QFile launched(record);
    ASSERT_TRUE(launched.open(QIODevice::ReadOnly));
    const QList<QByteArray> args = launched.readAll().split('|');
    ASSERT_GE(args.size(), 5);
    // The first argument is mode 2, the second (not checked) the process id, the third the quoted
    // command and the fourth free; at least five split elements means at least four arguments.
    EXPECT_EQ(args[0], "2");
    EXPECT_EQ(args[2], "\"/opt/mossgrove/mossgrove\" \"/auto\"");
    EXPECT_EQ(args[3], "free");

    // A product number newer in the ini file than in the database is taken over first.
    IniFile(QDir(folder.path()).filePath(QStringLiteral("Mossgrove.ini")))
        .writeInteger(QStringLiteral("product"), QStringLiteral("ver"), 20100);
    // The ini now holds 20100, as new as the published number, so there is nothing to launch and
    // product takes that number.
    EXPECT_EQ(CheckForUpdate(ctx, check), UpdateOutcome::UpToDate);
    EXPECT_EQ(product, 20100);
}

TEST_F(UpdateTest, InstalledProgramUsesTheRestarterBesideIt)
{
    // The programs in one folder, the data in another: nothing executable lands in the data.
    QTemporaryDir bin;
    const QString installed = QDir(bin.path()).filePath(QStringLiteral("mvrs"));
    // This script writes its first argument and its working folder.
    writeExecutable(installed, "#!/bin/sh\nif [ \"$1\" = --version ]; then echo 2.7.0; exit 0; fi\n"
                               "printf '%s|' \"$1\" \"$(pwd)\" > '" +
                                   record.toUtf8() + "'\n");
    // The program folder has no mvrs now, so the one in restarterFolder must be used.
    ASSERT_TRUE(QFile::remove(restarter()));
    check.restarterFolder = bin.path();
    publish("20100", "2.7.0", QFileInfo(installed).size(), server.url("/update/mvrs"));
    EXPECT_EQ(CheckForUpdate(ctx, check), UpdateOutcome::UpdateLaunched);
    QElapsedTimer waited;
    waited.start();
    while (!QFile::exists(record) && waited.elapsed() < 5000)
        QThread::msleep(20);
    QFile launched(record);
    ASSERT_TRUE(launched.open(QIODevice::ReadOnly));
    // Mode 2, run in the program folder (where it keeps its log).
    EXPECT_EQ(launched.readAll(), "2|" + QDir(folder.path()).canonicalPath().toUtf8() + "|");
    // Not even a copy of the restarter appears in the data folder.
    EXPECT_TRUE(QDir(folder.path()).entryList({QStringLiteral("mvrs*")}, QDir::Files).isEmpty());
}
