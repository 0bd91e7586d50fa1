/*
 * Tests startup in two parts. InstanceLock resolves a folder to its canonical path, so every
 * spelling of it meets one lock file. RunStartupChecks reports the failures it finds (missing or
 * foreign database, unusable lock, unwritable folder or database, failed upgrade, second instance)
 * through a StartupView as a status panel text plus a message. RecordingStartupView keeps every
 * panel, message and wait in order, so each case compares the last panel and message and the exact
 * pauses.
 */
#include "run/instancelock.h"
#include "run/startup.h"
#include "storage/schema.h"
#include "support/testdb.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace mossgrove;

namespace {

// Records each call in order; wait only stores the requested milliseconds and returns at once, so
// the tests never sleep.
class RecordingStartupView : public StartupView
{
public:
    void setStatus(const QString& text) override { panels << text; }
    void showMessage(const QString& text) override { messages << text; }
    void wait(int ms) override { waits << ms; }
    QStringList panels, messages;
    QList<int> waits;
};

} // namespace

// Every spelling of one folder meets the same lock: relative, "./", "..", a symlink, a
// trailing separator; another folder has its own.
TEST(InstanceLock, OneInstancePerFolderHoweverItIsWritten)
{
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("a/sub")));
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("b")));
    const QString a = QDir(root.path()).filePath(QStringLiteral("a"));
    ASSERT_TRUE(QFile::link(a, QDir(root.path()).filePath(QStringLiteral("link"))));
    const QString previous = QDir::currentPath();
    // The current folder moves to root so that the relative spellings resolve under it; it is set
    // back at the end.
    ASSERT_TRUE(QDir::setCurrent(root.path()));

    InstanceLock first;
    ASSERT_EQ(first.acquire(QStringLiteral("a")), InstanceLock::Result::Acquired);
    // The lock file sits inside the locked folder.
    EXPECT_TRUE(QFileInfo::exists(QDir(a).filePath(QStringLiteral("Mossgrove.lock"))));
    for (const QString& spelling :
         {a, a + u'/', QStringLiteral("./a"), QStringLiteral("a/sub/.."), QStringLiteral("b/../a"),
          QStringLiteral("link"), root.path() + QStringLiteral("/link/")}) {
        InstanceLock second;
        QString error;
        EXPECT_EQ(second.acquire(spelling, &error), InstanceLock::Result::HeldElsewhere)
            << spelling.toStdString();
        EXPECT_FALSE(second.held());
    }
    InstanceLock elsewhere;
    // b is a folder of its own and gets its own lock while a is still held.
    EXPECT_EQ(elsewhere.acquire(QStringLiteral("b")), InstanceLock::Result::Acquired);
    first.release();
    InstanceLock again;
    // Once released, a can be locked again, here through the symlink.
    EXPECT_EQ(again.acquire(QStringLiteral("link")), InstanceLock::Result::Acquired);
    // link resolves to root/a and .. from there is root, giving root/b; root is compared by
    // canonical path as well, in case the temporary folder itself sits behind a link.
    EXPECT_EQ(CanonicalFolder(QStringLiteral("./link/../b")), QDir(root.path()).canonicalPath() + "/b");
    QDir::setCurrent(previous);
}

TEST(StartupChecks, FailuresShowTheirTexts)
{
    struct Case
    {
        const char* what;
        // Sets the empty temporary folder up for the case before the checks run.
        std::function<void(const QString& folder)> prepare;
        StartupFailure failure;
        const char* panel;
        const char* message;
    };
    const Case cases[] = {
        {"no database", [](const QString&) {}, StartupFailure::DatabaseMissing,
         "数据库文件丢失，Mossgrove启动失败", "程序文件夹中缺少数据库文件mv.mdb"},
        {"not a database",
         [](const QString& folder) {
             QFile f(QDir(folder).filePath(QStringLiteral("mv.mdb")));
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             // 2048 bytes of z, which no SQLite header matches.
             f.write(QByteArray(2048, 'z'));
         },
         StartupFailure::NotADatabase, "数据库文件无效，Mossgrove启动失败",
         "数据库文件mv.mdb不是Mossgrove数据库（不是SQLite数据库文件），启动失败。文件未作任何改动，"
         "请换用备份的数据库文件"},
        {"lock file cannot be opened",
         [](const QString& folder) { ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("Mossgrove.lock"))); },
         StartupFailure::LockUnavailable, "无法打开锁文件，Mossgrove启动失败",
         "无法打开程序文件夹中的锁文件Mossgrove.lock，请检查文件权限"},
        {"no folder", [](const QString& folder) { ASSERT_TRUE(QDir(folder).removeRecursively()); },
         StartupFailure::DatabaseMissing, "数据库文件丢失，Mossgrove启动失败",
         "程序文件夹中缺少数据库文件mv.mdb"},
        {"upgrade fails",
         [](const QString& folder) {
             QString error;
             ASSERT_TRUE(CreateDeliveredDatabase(QDir(folder).filePath(QStringLiteral("mv.mdb")), &error));
             // The delivered database is opened on its own named connection to be aged before the
             // checks run.
             Database db(QStringLiteral("age"));
             ASSERT_TRUE(db.open(QDir(folder).filePath(QStringLiteral("mv.mdb")), &error));
             // A 2.6.14 database whose rule_key table is gone cannot get its last column.
             QSqlQuery(db.handle()).exec(QStringLiteral("UPDATE base SET softver='2.6.14'"));
             QSqlQuery(db.handle()).exec(QStringLiteral("DROP TABLE rule_key"));
         },
         StartupFailure::UpgradeFailed, "升级数据出错，Mossgrove启动失败",
         "升级数据失败，请恢复备份数据库文件重新运行"},
    };
    for (const Case& c : cases) {
        QTemporaryDir folder;
        c.prepare(folder.path());
        RecordingStartupView view;
        InstanceLock lock;
        const StartupOutcome outcome = RunStartupChecks(folder.path(), view, lock);
        EXPECT_EQ(outcome.failure, c.failure) << c.what;
        // The panel list is checked before last() is called on it, since last() on an empty list
        // is not allowed.
        ASSERT_FALSE(view.panels.isEmpty());
        EXPECT_EQ(view.panels.last(), QString::fromUtf8(c.panel)) << c.what;
        ASSERT_FALSE(view.messages.isEmpty()) << c.what;
        EXPECT_EQ(view.messages.last(), QString::fromUtf8(c.message)) << c.what;
        // Every failure path pauses twice, 500 then 1000 ms, in that order.
        EXPECT_EQ(view.waits, (QList<int>{500, 1000})) << c.what;
        EXPECT_FALSE(outcome.detail.isEmpty()) << c.what;
    }
}

// Opening, tuning or upgrading a file that is no database of this program would write into
// it; it is refused as it is, byte for byte, and the folder gets no journal for it.
TEST(StartupChecks, FileThatIsNoDatabaseOfOursIsLeftUntouched)
{
    QTemporaryDir other;
    // A real SQLite file belonging to no program here: it holds only a notes table and no base
    // table.
    const QString foreign = QDir(other.path()).filePath(QStringLiteral("other.db"));
    {
        Database db(QStringLiteral("foreign"));
        QString error;
        ASSERT_TRUE(db.open(foreign, &error)) << error.toStdString();
        ASSERT_TRUE(QSqlQuery(db.handle()).exec(QStringLiteral("CREATE TABLE notes (t TEXT)")));
    }
    QFile foreignFile(foreign);
    ASSERT_TRUE(foreignFile.open(QIODevice::ReadOnly));
    // Its bytes are kept so that the case can write exactly this file as mv.mdb and compare
    // afterwards.
    const QByteArray foreignBytes = foreignFile.readAll();
    struct Case
    {
        const char* what;
        QByteArray bytes;
        const char* says;
    };
    const Case cases[] = {
        {"empty", QByteArray(), "是空文件（0字节），不是Mossgrove数据库"},
        {"text", QByteArray("Standard Jet DB\0not really", 26), "不是SQLite数据库文件"},
        {"another program's database", foreignBytes, "缺少基本信息表base"},
    };
    for (const Case& c : cases) {
        QTemporaryDir folder;
        const QString path = QDir(folder.path()).filePath(QStringLiteral("mv.mdb"));
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.bytes);
        }
        RecordingStartupView view;
        InstanceLock lock;
        const StartupOutcome outcome = RunStartupChecks(folder.path(), view, lock);
        EXPECT_EQ(outcome.failure, StartupFailure::NotADatabase) << c.what;
        ASSERT_FALSE(view.messages.isEmpty()) << c.what;
        EXPECT_TRUE(view.messages.last().contains(QString::fromUtf8(c.says)))
            << view.messages.last().toStdString();
        EXPECT_TRUE(view.messages.last().contains(QStringLiteral("文件未作任何改动"))) << c.what;
        // A refused folder is not left locked.
        EXPECT_FALSE(lock.held()) << c.what;
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), c.bytes) << c.what;
        // Only the lock file and the database are left: the lock file is created, but no journal
        // or other file appears beside the database.
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files),
                  (QStringList{QStringLiteral("Mossgrove.lock"), QStringLiteral("mv.mdb")}))
            << c.what;
    }
}

TEST(StartupChecks, SecondStartFromTheSameFolderIsRefused)
{
    test::TestFolder folder;
    RecordingStartupView firstView, secondView;
    InstanceLock firstLock, secondLock;
    // A prepared folder passes; the only panel is the upgrade status, no message is shown and the
    // lock is kept.
    const StartupOutcome first = RunStartupChecks(folder.path(), firstView, firstLock);
    ASSERT_TRUE(first.ok()) << first.detail.toStdString();
    EXPECT_TRUE(firstView.messages.isEmpty());
    EXPECT_EQ(firstView.panels, QStringList{QStringLiteral("Mossgrove 正在升级数据，请耐心等候......")});
    EXPECT_TRUE(firstLock.held());

    // The trailing slash spells the same folder, and firstLock is still held.
    const StartupOutcome second = RunStartupChecks(folder.path() + u'/', secondView, secondLock);
    EXPECT_EQ(second.failure, StartupFailure::SecondInstance);
    EXPECT_EQ(secondView.panels, QStringList{QStringLiteral("程序不能重复执行，Mossgrove启动失败")});
    EXPECT_EQ(secondView.messages,
              QStringList{QStringLiteral("程序不能重复执行，请复制程序文件夹到他处另行执行")});
}

// Nothing collected or published could be recorded in a folder that cannot be written.
TEST(StartupChecks, ReadOnlyFolderOrDatabaseIsRefused)
{
    // The owner permission bits below do not restrict root, so the cases would not fail.
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind root; the console test covers this as another user";
    }
    // Read and enter, but no write.
    const QFileDevice::Permissions readOnlyFolder = QFileDevice::ReadOwner | QFileDevice::ExeOwner;
    const QFileDevice::Permissions readOnlyFile = QFileDevice::ReadOwner;
    struct Case
    {
        const char* what;
        bool lockFileFirst; // a lock file left by an earlier run
        bool folderReadOnly;
        const char* panel;
    };
    const Case cases[] = {
        {"read-only folder, first start", false, true, "程序文件夹不可写，Mossgrove启动失败"},
        {"read-only folder, later start", true, true, "程序文件夹不可写，Mossgrove启动失败"},
        {"read-only database", true, false, "数据库文件不可写，Mossgrove启动失败"},
    };
    for (const Case& c : cases) {
        QTemporaryDir folder;
        QString error;
        const QString db = QDir(folder.path()).filePath(QStringLiteral("mv.mdb"));
        ASSERT_TRUE(CreateDeliveredDatabase(db, &error)) << error.toStdString();
        if (c.lockFileFirst) {
            InstanceLock earlier;
            // The lock is released when earlier leaves its block, but its file stays in the folder
            // as the field comment says.
            ASSERT_EQ(earlier.acquire(folder.path()), InstanceLock::Result::Acquired);
        }
        // The database is read-only in every case, so the last case differs from the others only
        // by a writable folder.
        ASSERT_TRUE(QFile::setPermissions(db, readOnlyFile));
        if (c.folderReadOnly) {
            ASSERT_TRUE(QFile::setPermissions(folder.path(), readOnlyFolder));
        }
        RecordingStartupView view;
        InstanceLock lock;
        const StartupOutcome outcome = RunStartupChecks(folder.path(), view, lock);
        // Write permission comes back before any assertion, so the temporary folder can still be
        // removed when one fails.
        QFile::setPermissions(folder.path(), readOnlyFolder | QFileDevice::WriteOwner);
        EXPECT_EQ(outcome.failure, StartupFailure::NotWritable) << c.what;
        ASSERT_FALSE(view.panels.isEmpty()) << c.what;
        EXPECT_EQ(view.panels.last(), QString::fromUtf8(c.panel)) << c.what;
        EXPECT_FALSE(lock.held()) << c.what;
    }
}
