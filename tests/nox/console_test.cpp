// The console front end as separate processes: one instance per program folder however
// the folder is written, and folders that cannot be written.

#include "rules/codepage.h"
#include "storage/database.h"
#include "support/fixturesite.h"
#include "support/loopbackserver.h"
#include "support/testdb.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace mossgrove;
using namespace mossgrove::test;

namespace {

// Path of the console program under test, taken from the MOSSGROVE_NOX build definition. Every
// process these tests start runs it, either directly or through setpriv.
const QString kNox = QStringLiteral(MOSSGROVE_NOX);
// User and group id handed to setpriv when running as root. It matches the 65534:65534 owner that
// giveToNobody sets, so the restricted process owns the folder it works in.
constexpr int kNobody = 65534;

// Converts a QString for gtest failure messages, which stream std::string.
std::string S(const QString& s)
{
    return s.toStdString();
}

// Permissions do not bind root: as root the program runs as nobody, on a folder nobody owns.
bool asRoot()
{
    return ::geteuid() == 0;
}

// Outside root this does nothing, since the folder already belongs to the user running the
// program. As root it hands the whole tree to nobody, so that permission bits set later bind the
// process started through setpriv. The ASSERT returns only from this helper, not from the calling
// test.
void giveToNobody(const QString& path)
{
    if (!asRoot())
        return;
    // QProcess::execute waits for chown and returns its exit code; anything but 0 fails.
    const int chowned = QProcess::execute(QStringLiteral("chown"),
                                          {QStringLiteral("-R"), QStringLiteral("65534:65534"), path});
    ASSERT_EQ(chowned, 0);
}

// Output and errors are merged into one channel, so the logs the tests search hold both streams.
void startNox(QProcess& p, const QStringList& arguments, bool permissionsBind = false)
{
    p.setProcessChannelMode(QProcess::MergedChannels);
    // With permissionsBind as root, setpriv switches to nobody's user and group and clears
    // supplementary groups before running the program, so file permissions are enforced. Otherwise
    // the program runs as the current user.
    if (permissionsBind && asRoot())
        p.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=%1").arg(kNobody),
                                                       QStringLiteral("--regid=%1").arg(kNobody),
                                                       QStringLiteral("--clear-groups"), kNox} +
                                               arguments);
    else
        p.start(kNox, arguments);
}

// Exit code and merged output of one run; code stays -1 when the process did not exit normally.
struct Finished
{
    int code = -1;
    QString output;
};

Finished runNox(const QStringList& arguments, bool permissionsBind = false)
{
    QProcess p;
    startNox(p, arguments, permissionsBind);
    Finished f;
    // A run that has not ended after 60 seconds is killed and marked in the output. The kill is
    // not a normal exit, so code becomes -1.
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(5000);
        f.output = QStringLiteral("<did not end>\n");
    }
    f.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    f.output += QString::fromUtf8(p.readAll());
    return f;
}

// A database with one plan whose list address never answers.
void prepareFolder(const QString& folder)
{
    // Creates mv.mdb through the program itself, then opens it directly to add the rows a plan
    // needs.
    ASSERT_EQ(
        runNox({QStringLiteral("--create-database"), QDir(folder).filePath(QStringLiteral("mv.mdb"))}).code,
        0);
    Database db(QStringLiteral("console-test"));
    QString error;
    ASSERT_TRUE(db.open(QDir(folder).filePath(QStringLiteral("mv.mdb")), &error)) << S(error);
    for (const char* sql :
         {"INSERT INTO rule_c(name,Urllist,RLlisttitle,pagesname,pagesitem) "
          "VALUES('c','http://127.0.0.1:9/list',"
          "'<a href=\"<%fileid%>\">','p','<@p@>正文<@/p@>')",
          "INSERT INTO rule_key(name) VALUES('k')",
          "INSERT INTO rule_post(name,URLpost,ptitle) VALUES('w','http://127.0.0.1:9/post','title')",
          "INSERT INTO plan(name,g_id,rulecj,rulemg,rulepost,plandelay) VALUES('示例',1,1,1,1,1)"}) {
        // Each statement runs as its own query on the test connection, and the failing SQL is
        // printed if one does not succeed.
        QSqlQuery q(db.handle());
        ASSERT_TRUE(q.exec(QString::fromUtf8(sql))) << sql;
    }
}

// Text a refused second instance must print, matched as a substring of its log.
const QString kRefused = QStringLiteral("程序不能重复执行，请复制程序文件夹到他处另行执行");

} // namespace

// One instance started through a symlink holds the folder. Fourteen others, seven spellings under
// two environments, must each be refused with exit code 1, so the refusal cannot depend on the
// text given, on XDG_RUNTIME_DIR or on TMPDIR.
TEST(ConsoleInstances, SecondFrontEndIsRefusedHoweverTheFolderIsWritten)
{
    QTemporaryDir work;
    const QDir root(work.path());
    for (const char* sub : {"site", "x", "xdg1", "xdg2", "tmp2"})
        ASSERT_TRUE(root.mkpath(QString::fromLatin1(sub)));
    // link points at site, so ./link/ and x/../link name the same folder through the symlink.
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("site")), root.filePath(QStringLiteral("link"))));
    prepareFolder(root.filePath(QStringLiteral("site")));

    // The first runs automatically through the symlink, in a desktop session.
    QProcess first;
    QProcessEnvironment desktop = QProcessEnvironment::systemEnvironment();
    desktop.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("xdg1")));
    first.setProcessEnvironment(desktop);
    first.setWorkingDirectory(work.path());
    // /auto with one plan keeps this process running, so it still holds the folder while the
    // others start; it only ends on the SIGINT further down.
    startNox(first, {QStringLiteral("--folder"), QStringLiteral("link"), QStringLiteral("--plans"),
                     QStringLiteral("1"), QStringLiteral("/auto")});
    QString firstLog;
    // Polls up to 200 times at 100 ms each, about 20 seconds, collecting output until the line
    // marking the list stage appears. The other instances start only after that, once the first is
    // known to be running.
    for (int waited = 0; waited < 200 && !firstLog.contains(QStringLiteral("执行：采集目录开始")); ++waited) {
        first.waitForReadyRead(100);
        firstLog += QString::fromUtf8(first.readAll());
    }
    ASSERT_TRUE(firstLog.contains(QStringLiteral("执行：采集目录开始"))) << S(firstLog);

    // Every other spelling, from another session and from cron (no runtime folder, no
    // TMPDIR), all at once.
    QProcessEnvironment other = QProcessEnvironment::systemEnvironment();
    other.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("xdg2")));
    other.insert(QStringLiteral("TMPDIR"), root.filePath(QStringLiteral("tmp2")));
    // The cron environment has both variables removed, covering a start with no session folder and
    // no TMPDIR.
    QProcessEnvironment cron = QProcessEnvironment::systemEnvironment();
    cron.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    cron.remove(QStringLiteral("TMPDIR"));
    // Relative spellings are read against work.path(), the working directory of every second
    // process. Two spellings are absolute, and several go through x/.. or the symlink.
    const QStringList spellings{QStringLiteral("site"),
                                QStringLiteral("./site"),
                                QStringLiteral("site/"),
                                QStringLiteral("x/../site"),
                                QStringLiteral("./link/"),
                                root.filePath(QStringLiteral("site")),
                                root.filePath(QStringLiteral("x/../link"))};
    // All fourteen are started before any is awaited, so they reach the folder at about the same
    // time. unique_ptr keeps each QProcess at one address while the vector grows.
    std::vector<std::unique_ptr<QProcess>> seconds;
    for (const QProcessEnvironment& env : {other, cron}) {
        for (const QString& spelling : spellings) {
            auto p = std::make_unique<QProcess>();
            p->setProcessEnvironment(env);
            p->setWorkingDirectory(work.path());
            startNox(*p, {QStringLiteral("--folder"), spelling});
            p->setObjectName(spelling +
                             (env.contains(QStringLiteral("XDG_RUNTIME_DIR")) ? " (session)" : " (cron)"));
            seconds.push_back(std::move(p));
        }
    }
    // Each must end by itself within 30 seconds, with exit code 1 and the refusal text.
    for (auto& p : seconds) {
        ASSERT_TRUE(p->waitForFinished(30000)) << S(p->objectName());
        const QString log = QString::fromUtf8(p->readAll());
        EXPECT_EQ(p->exitCode(), 1) << S(p->objectName()) << "\n" << S(log);
        EXPECT_TRUE(log.contains(kRefused)) << S(p->objectName()) << "\n" << S(log);
    }

    // Ctrl-C ends the first; then the folder is free again.
    ::kill(static_cast<pid_t>(first.processId()), SIGINT);
    ASSERT_TRUE(first.waitForFinished(30000));
    // 130 is the usual 128 plus SIGINT's number 2, the status a script sees for an interrupted
    // run.
    EXPECT_EQ(first.exitCode(), 130);
    // Another spelling through the symlink, showing that the hold ended with the first process.
    const Finished again = runNox({QStringLiteral("--folder"), root.filePath(QStringLiteral("x/../link"))});
    EXPECT_EQ(again.code, 0) << S(again.output);
    EXPECT_TRUE(again.output.contains(QStringLiteral("状态：启动检查通过"))) << S(again.output);
}

// The folder is left readable and enterable only by its owner, and the program runs with
// permissions binding. It must exit with 1, print the not-writable message and never reach the
// list stage.
TEST(ConsoleFolders, ReadOnlyFolderIsRefusedAtStart)
{
    QTemporaryDir work;
    const QString folder = QDir(work.path()).filePath(QStringLiteral("site"));
    ASSERT_TRUE(QDir().mkpath(folder));
    prepareFolder(folder);
    giveToNobody(work.path());
    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const Finished run =
        runNox({QStringLiteral("--folder"), folder, QStringLiteral("--list"), QStringLiteral("1")}, true);
    // Write permission is restored right after the run so that QTemporaryDir can remove the
    // folder.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(run.code, 1) << S(run.output);
    EXPECT_TRUE(run.output.contains(QStringLiteral("程序文件夹不可写，请检查文件夹权限"))) << S(run.output);
    EXPECT_FALSE(run.output.contains(QStringLiteral("执行：采集目录开始"))) << S(run.output);
}

// Another program (a backup, an sqlite3 shell) holds the database's write lock from the
// moment the list page is served: the articles found cannot be stored, the work log says
// so, and the exit code tells a script. (A folder turning read-only mid-run no longer
// makes a write fail: the write-ahead log is already open.)
class WriteLockHolder
{
public:
    // The thread starts at once and opens its own connection, but takes the lock only when take()
    // is called.
    explicit WriteLockHolder(const QString& database) : m_thread([this, database] { run(database); }) {}
    // Setting m_release under the mutex wakes the thread whether it is still waiting for take() or
    // already holding the lock. join then waits until it has rolled back and closed.
    ~WriteLockHolder()
    {
        {
            std::lock_guard lock(m_mutex);
            m_release = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    // Called from the server's thread; returns once the lock is held (or could not be).
    bool take()
    {
        // Sets m_take, then blocks until m_answered, so it returns only after the holder thread
        // has tried BEGIN EXCLUSIVE; the result says whether the lock is held.
        std::unique_lock lock(m_mutex);
        m_take = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_answered; });
        return m_taken;
    }

private:
    // Runs on m_thread. The connection is made, used and closed inside the inner block, so no
    // QSqlDatabase handle remains when removeDatabase runs, which Qt requires.
    void run(const QString& database)
    {
        const QString name = QStringLiteral("write-lock-holder");
        {
            // A connection of its own, under a fixed name on this thread, apart from the test's
            // connection and the program's.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(database);
            const bool open = db.open();
            std::unique_lock lock(m_mutex);
            // The mutex is held from here on except while waiting, so every flag is read and
            // written under it.
            m_changed.wait(lock, [this] { return m_take || m_release; });
            QSqlQuery q(db);
            // The lock counts as taken only if the database opened, release was not already asked
            // for, and BEGIN EXCLUSIVE succeeded. If the destructor ran first, no lock is taken.
            m_taken = open && !m_release && q.exec(QStringLiteral("BEGIN EXCLUSIVE"));
            m_answered = true;
            m_changed.notify_all();
            // The exclusive transaction stays open until release is asked for, and is then rolled
            // back, so nothing is written.
            m_changed.wait(lock, [this] { return m_release; });
            if (m_taken)
                q.exec(QStringLiteral("ROLLBACK"));
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

    // Guards the four flags; m_changed is notified on every change to them, from either side.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_take = false;
    bool m_release = false;
    bool m_answered = false;
    bool m_taken = false;
    // Declared last, so the mutex and flags are built before the thread the constructor starts can
    // use them.
    std::thread m_thread;
};

// The list page handler takes an exclusive lock on the program's database before answering, so the
// articles found cannot be stored. The run must exit with 6, report the storing error, not report
// five stored, and leave the list table empty.
TEST(ConsoleFolders, DatabaseLockedByAnotherProgramFailsTheListStage)
{
    ASSERT_FALSE(FixtureSite::SourceFolder().isEmpty());
    LoopbackServer server;
    FixtureSite site(server);
    TestFolder folder;
    const FixtureSite::PlanIds ids = site.CreatePlan(folder);
    folder.exec(
        QStringLiteral("UPDATE plan SET g_id=1")); // the delivered plan group, as the console lists plans
    QFile list(FixtureSite::SourceFolder() + QStringLiteral("/list_1.htm"));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    const QByteArray page = ToNarrow(QString::fromUtf8(list.readAll())); // as the site serves it
    const QString path = folder.path();
    // Opens the same mv.mdb the program will use, so its lock blocks the program's writes.
    WriteLockHolder holder(QDir(path).filePath(QStringLiteral("mv.mdb")));
    std::atomic<bool> locked = false;
    // Runs on the server's thread when the program fetches the list page. The lock is taken before
    // the page is returned, so it is already held for everything the program does with that page.
    server.route("/list_1.htm", [page, &holder, &locked](const HttpRequest&) {
        locked = holder.take();
        HttpResponse r;
        r.body = page;
        r.contentType = "text/html; charset=gbk";
        return r;
    });
    giveToNobody(path);

    // Runs with permissionsBind after giveToNobody, so as root the program runs as nobody on a
    // folder it owns.
    const Finished run =
        runNox({QStringLiteral("--folder"), path, QStringLiteral("--list"), QString::number(ids.plan)}, true);
    // If the handler never ran or the lock was not taken, the checks below would say nothing about
    // a locked database.
    ASSERT_TRUE(locked);
    EXPECT_EQ(run.code, 6) << S(run.output);
    EXPECT_TRUE(run.output.contains(QStringLiteral("错误：文章入库失败："))) << S(run.output);
    EXPECT_FALSE(run.output.contains(QStringLiteral("入库数量：5"))) << S(run.output);
    QSqlQuery q(folder.db());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT count(*) FROM list")) && q.next());
    EXPECT_EQ(q.value(0).toInt(), 0);
}

// A query that fails is reported with the database's own error, not as an unknown plan.
TEST(ConsoleFolders, FileThatIsNoDatabaseIsRefusedUntouched)
{
    // An empty file and a file of plain text are each placed as mv.mdb. Each must be refused with
    // exit code 1 and the not-a-database message, with no upgrade failure reported and its bytes
    // left exactly as written.
    for (const QByteArray& bytes : {QByteArray(), QByteArray("<html>not a database</html>")}) {
        QTemporaryDir work;
        const QString path = QDir(work.path()).filePath(QStringLiteral("mv.mdb"));
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        const Finished run =
            runNox({QStringLiteral("--folder"), work.path(), QStringLiteral("--list"), QStringLiteral("1")});
        EXPECT_EQ(run.code, 1) << S(run.output);
        EXPECT_TRUE(run.output.contains(QStringLiteral("不是Mossgrove数据库"))) << S(run.output);
        EXPECT_FALSE(run.output.contains(QStringLiteral("升级数据失败"))) << S(run.output);
        // Reads the file back to show that the refused run wrote nothing into it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), bytes);
    }
}

TEST(ConsoleFolders, DatabaseErrorsAreReportedAsSuch)
{
    QTemporaryDir work;
    prepareFolder(work.path());
    {
        Database db(QStringLiteral("break-it"));
        QString error;
        ASSERT_TRUE(db.open(QDir(work.path()).filePath(QStringLiteral("mv.mdb")), &error));
        // Dropping glist through a direct connection makes reading the plan fail with a database
        // error. The inner block closes that connection before the program runs.
        ASSERT_TRUE(QSqlQuery(db.handle()).exec(QStringLiteral("DROP TABLE glist")));
    }
    const Finished run =
        runNox({QStringLiteral("--folder"), work.path(), QStringLiteral("--list"), QStringLiteral("1")});
    // The run must exit with 7 and report a plan-reading error that names the glist table, without
    // claiming the plan was not found.
    EXPECT_EQ(run.code, 7) << S(run.output);
    EXPECT_TRUE(run.output.contains(QStringLiteral("错误：读取方案失败："))) << S(run.output);
    EXPECT_TRUE(run.output.contains(QStringLiteral("glist"))) << S(run.output);
    EXPECT_FALSE(run.output.contains(QStringLiteral("未找到该方案"))) << S(run.output);
}
