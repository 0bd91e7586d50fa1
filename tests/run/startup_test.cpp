#include "run/instancelock.h"
#include "run/startup.h"
#include "storage/schema.h"
#include "support/testdb.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace mossgrove;

namespace {

class RecordingStartupView : public StartupView
{
public:
    void setStatus(const QString& text) override { panels << text; }
    void showMessage(const QString& text) override { messages << text; }
    void wait(int ms) override { waits << ms; }
    QStringList panels, messages;
    QList<int> waits;
};

// Lock files of the tests go to a folder of their own.
class StartupTest : public ::testing::Test
{
protected:
    void SetUp() override { qputenv("MOSSGROVE_LOCK_DIR", m_locks.path().toLocal8Bit()); }
    void TearDown() override { qunsetenv("MOSSGROVE_LOCK_DIR"); }
    QTemporaryDir m_locks;
};

} // namespace

TEST(InstanceLockName, SeparatorsAreRemovedWhateverTheirKind)
{
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Tools\\MV\\", "C:ToolsMV"},
        {"C:/Tools/MV/", "C:ToolsMV"},
        {"C:/Tools\\MV", "C:ToolsMV"},
        {"/opt/mossgrove", "optmossgrove"},
        {"/opt/mossgrove/", "optmossgrove"},
    };
    for (const auto& [folder, name] : cases)
        EXPECT_EQ(InstanceLockName(QString::fromUtf8(folder)), QString::fromUtf8(name)) << folder;
}

TEST_F(StartupTest, OneInstancePerFolder)
{
    InstanceLock first, second, elsewhere;
    ASSERT_TRUE(first.acquire(QStringLiteral("/opt/a")));
    EXPECT_FALSE(second.acquire(QStringLiteral("/opt/a/")));
    EXPECT_FALSE(second.acquire(QStringLiteral("\\opt\\a")));
    EXPECT_TRUE(elsewhere.acquire(QStringLiteral("/opt/b")));
    first.release();
    EXPECT_TRUE(second.acquire(QStringLiteral("/opt/a")));
}

TEST_F(StartupTest, FailuresShowTheirTexts)
{
    struct Case {
        const char* what;
        std::function<void(const QString& folder)> prepare;
        StartupFailure failure;
        const char* panel;
        const char* message;
    };
    const Case cases[] = {
        {"no database", [](const QString&) {}, StartupFailure::DatabaseMissing, "数据库文件丢失，Mossgrove启动失败",
         "程序文件夹中缺少数据库文件mv.mdb"},
        {"not a database",
         [](const QString& folder) {
             QFile f(QDir(folder).filePath(QStringLiteral("mv.mdb")));
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(QByteArray(2048, 'z'));
         },
         StartupFailure::ConnectionFailed, "Mossgrove数据库连接错误，启动失败", "数据库连接错误，启动失败"},
        {"upgrade fails",
         [](const QString& folder) {
             QString error;
             ASSERT_TRUE(CreateDeliveredDatabase(QDir(folder).filePath(QStringLiteral("mv.mdb")), &error));
             Database db(QStringLiteral("age"));
             ASSERT_TRUE(db.open(QDir(folder).filePath(QStringLiteral("mv.mdb")), &error));
             // A 2.6.14 database whose rule_key table is gone cannot get its last column.
             QSqlQuery(db.handle()).exec(QStringLiteral("UPDATE base SET softver='2.6.14'"));
             QSqlQuery(db.handle()).exec(QStringLiteral("DROP TABLE rule_key"));
         },
         StartupFailure::UpgradeFailed, "升级数据出错，Mossgrove启动失败", "升级数据失败，请恢复备份数据库文件重新运行"},
    };
    for (const Case& c : cases) {
        QTemporaryDir folder;
        c.prepare(folder.path());
        RecordingStartupView view;
        InstanceLock lock;
        const StartupOutcome outcome = RunStartupChecks(folder.path(), view, lock);
        EXPECT_EQ(outcome.failure, c.failure) << c.what;
        ASSERT_FALSE(view.panels.isEmpty());
        EXPECT_EQ(view.panels.last(), QString::fromUtf8(c.panel)) << c.what;
        ASSERT_FALSE(view.messages.isEmpty()) << c.what;
        EXPECT_EQ(view.messages.last(), QString::fromUtf8(c.message)) << c.what;
        EXPECT_EQ(view.waits, (QList<int>{500, 1000})) << c.what;
        EXPECT_FALSE(outcome.detail.isEmpty()) << c.what;
    }
}

TEST_F(StartupTest, SecondStartFromTheSameFolderIsRefused)
{
    test::TestFolder folder;
    RecordingStartupView firstView, secondView;
    InstanceLock firstLock, secondLock;
    const StartupOutcome first = RunStartupChecks(folder.path(), firstView, firstLock);
    ASSERT_TRUE(first.ok()) << first.detail.toStdString();
    EXPECT_TRUE(firstView.messages.isEmpty());
    EXPECT_EQ(firstView.panels, QStringList{QStringLiteral("Mossgrove 正在升级数据，请耐心等候......")});
    EXPECT_TRUE(firstLock.held());

    const StartupOutcome second = RunStartupChecks(folder.path() + u'/', secondView, secondLock);
    EXPECT_EQ(second.failure, StartupFailure::SecondInstance);
    EXPECT_EQ(secondView.panels, QStringList{QStringLiteral("程序不能重复执行，Mossgrove启动失败")});
    EXPECT_EQ(secondView.messages, QStringList{QStringLiteral("程序不能重复执行，请复制程序文件夹到他处另行执行")});
}
