/*
 * Tests that files which may hold passwords are created readable and writable by their owner only.
 * These are the SQLite store with its -wal and -shm logs, the ini file and a rule text file, all
 * made under a umask that leaves other files group- and world-readable. A second test checks that
 * files which already exist with wider modes keep them when a session opens and writes them.
 * AppSession must name all such files in a single warning, and ReadableByOthersWarning returns
 * nothing once they are owner-only.
 */
#include "run/session.h"
#include "storage/database.h"
#include "storage/inifile.h"
#include "storage/ownerfiles.h"
#include "storage/ruletext.h"
#include "storage/schema.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace mossgrove;

namespace {

// The usual umask of a desktop or a service, restored afterwards.
class Umask022
{
public:
    // Sets 022 for the object's lifetime and restores the previous mask on destruction, so results
    // do not depend on the runner's own umask.
    Umask022() : m_old(::umask(022)) {}
    ~Umask022() { ::umask(m_old); }

private:
    // The mask in force before construction, as ::umask returned it.
    mode_t m_old;
};

// Permission and special bits of a file. A failed stat gives 07777, which no check here expects,
// so a missing file fails the comparison.
mode_t ModeOf(const QString& path)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 07777;
    return st.st_mode & 07777;
}

TEST(OwnerFiles, FilesThatHoldPasswordsAreCreatedOwnerOnly)
{
    Umask022 umask;
    QTemporaryDir dir;
    const QDir folder(dir.path());
    const QString db = folder.filePath(QStringLiteral("mv.mdb"));
    QString error;
    ASSERT_TRUE(CreateStore(db, &error)) << error.toStdString();
    {
        // The logs exist while a connection writes.
        Database open(QStringLiteral("modes"));
        // A second connection writes so that the logs exist when they are checked.
        ASSERT_TRUE(open.open(db, &error));
        QSqlQuery q(open.handle());
        ASSERT_TRUE(q.exec(QStringLiteral("UPDATE base SET proxyuser = 'u'")));
        for (const char* suffix : {"-wal", "-shm"}) {
            ASSERT_TRUE(QFile::exists(db + QLatin1String(suffix))) << suffix;
            // 0600 is owner read and write only; under umask 022 it shows the mode was chosen
            // rather than inherited.
            EXPECT_EQ(ModeOf(db + QLatin1String(suffix)), 0600u) << suffix;
        }
    }
    EXPECT_EQ(ModeOf(db), 0600u);

    const QString ini = folder.filePath(QStringLiteral("Mossgrove.ini"));
    IniFile fresh(ini);
    ASSERT_TRUE(fresh.writeString(QStringLiteral("base"), QStringLiteral("k"), QStringLiteral("v"), &error));
    EXPECT_EQ(ModeOf(ini), 0600u);

    const QString rule = folder.filePath(QStringLiteral("发布规则 - 目标站.txt"));
    ASSERT_TRUE(WriteRuleFile(rule, QStringLiteral("# MV发布规则文本")));
    EXPECT_EQ(ModeOf(rule), 0600u);
}

TEST(OwnerFiles, ExistingReadableFilesKeepTheirModeAndAreReportedOnce)
{
    Umask022 umask;
    QTemporaryDir dir;
    const QDir folder(dir.path());
    const QString db = folder.filePath(QStringLiteral("mv.mdb"));
    const QString ini = folder.filePath(QStringLiteral("Mossgrove.ini"));
    QString error;
    ASSERT_TRUE(CreateStore(db, &error));
    // The store is widened to 0644 and the ini written by hand under umask 022, to stand for files
    // a user already has.
    ASSERT_EQ(::chmod(QFile::encodeName(db).constData(), 0644), 0);
    {
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[base]\r\n");
    }
    ASSERT_EQ(ModeOf(ini), 0644u);

    AppSession session(dir.path(), {QStringLiteral("mossgrove-nox")});
    ASSERT_TRUE(session.open(&error)) << error.toStdString();
    const QStringList warnings = session.takeWarnings();
    // Both files go into one warning, not one warning each.
    ASSERT_EQ(warnings.size(), 1) << warnings.join(u'\n').toStdString();
    EXPECT_TRUE(warnings[0].startsWith(QStringLiteral("警告：其他用户可以读取")));
    EXPECT_TRUE(warnings[0].contains(db));
    EXPECT_TRUE(warnings[0].contains(ini));
    // Rewriting the ini file and writing the database change neither mode.
    EXPECT_EQ(ModeOf(db), 0644u);
    EXPECT_EQ(ModeOf(ini), 0644u);
    // The write-ahead log takes the database's existing mode.
    EXPECT_EQ(ModeOf(db + QStringLiteral("-wal")), 0644u);
    session.close();

    ASSERT_EQ(::chmod(QFile::encodeName(db).constData(), 0600), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(ini).constData(), 0600), 0);
    // The logs are removed so they cannot still carry 0644 when the warning is worked out again.
    QFile::remove(db + QStringLiteral("-wal"));
    QFile::remove(db + QStringLiteral("-shm"));
    EXPECT_TRUE(ReadableByOthersWarning(dir.path(), db).isEmpty());
}

} // namespace
