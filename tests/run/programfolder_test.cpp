#include "run/instancelock.h"
#include "run/programfolder.h"
#include "storage/database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace mossgrove;

namespace {

void touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
}

} // namespace

TEST(ProgramFolder, ChosenFromOptionExecutableFolderOrUserData)
{
    QTemporaryDir work;
    const QDir root(work.path());
    for (const char* sub :
         {"portable", "iniOnly", "readOnlyCopy", "usrbin", "usrbinRo", "home", "xdg", "other"})
        ASSERT_TRUE(root.mkpath(QString::fromLatin1(sub)));
    touch(root.filePath(QStringLiteral("portable/mv.mdb")));
    // A portable copy on a server store has its ini file and no database file.
    touch(root.filePath(QStringLiteral("iniOnly/Mossgrove.ini")));
    touch(root.filePath(QStringLiteral("readOnlyCopy/mv.mdb")));
    QFile::setPermissions(root.filePath(QStringLiteral("readOnlyCopy")), QFile::ReadOwner | QFile::ExeOwner);
    QFile::setPermissions(root.filePath(QStringLiteral("usrbinRo")), QFile::ReadOwner | QFile::ExeOwner);
    const QString home = root.filePath(QStringLiteral("home"));
    const QString xdg = root.filePath(QStringLiteral("xdg"));
    const QString homeData = root.filePath(QStringLiteral("home/.local/share/Mossgrove"));
    const QString xdgData = root.filePath(QStringLiteral("xdg/Mossgrove"));

    struct Case
    {
        const char* what;
        QString option, executable, xdgDataHome, expected;
        bool userData;
    };
    const Case cases[] = {
        {"portable, as always", {}, root.filePath("portable"), xdg, root.filePath("portable"), false},
        {"portable on a server store", {}, root.filePath("iniOnly"), xdg, root.filePath("iniOnly"), false},
        // Still the copy's own folder: the start-up checks refuse it as before rather than
        // quietly starting on other data.
        {"read-only portable copy",
         {},
         root.filePath("readOnlyCopy"),
         {},
         root.filePath("readOnlyCopy"),
         false},
        {"installed, XDG_DATA_HOME set", {}, root.filePath("usrbinRo"), xdg, xdgData, true},
        {"installed, XDG_DATA_HOME unset", {}, root.filePath("usrbinRo"), {}, homeData, true},
        {"installed, XDG_DATA_HOME relative", {}, root.filePath("usrbinRo"), "rel/data", homeData, true},
        // Writable (root, or a prefix in the home folder) but holding no data: installed.
        {"installed in a writable folder", {}, root.filePath("usrbin"), xdg, xdgData, true},
        {"--folder wins over a portable folder", root.filePath("other"), root.filePath("portable"), xdg,
         root.filePath("other"), false},
        {"--folder wins over the user's folder", root.filePath("other/../other"), root.filePath("usrbin"),
         xdg, root.filePath("other"), false},
    };
    for (const Case& c : cases) {
        const ProgramFolder chosen = ChooseProgramFolder(c.option, c.executable, c.xdgDataHome, home);
        EXPECT_EQ(chosen.path, c.expected) << c.what;
        EXPECT_EQ(chosen.userData, c.userData) << c.what;
    }
    QFile::setPermissions(root.filePath(QStringLiteral("readOnlyCopy")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST(ProgramFolder, FirstStartCreatesFolderAndEmptyDatabaseOnce)
{
    QTemporaryDir work;
    const QString folder = QDir(work.path()).filePath(QStringLiteral("share/Mossgrove"));
    const QString store = QDir(folder).filePath(QStringLiteral("mv.mdb"));

    QString notice;
    QString error;
    ASSERT_TRUE(PrepareUserDataFolder(folder, store, &notice, &error)) << error.toStdString();
    EXPECT_TRUE(notice.startsWith(QStringLiteral("提示：首次启动"))) << notice.toStdString();
    EXPECT_TRUE(notice.contains(folder) && notice.contains(store)) << notice.toStdString();
    EXPECT_EQ(QFileInfo(folder).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions{});
    {
        Database db(QStringLiteral("first-start"));
        ASSERT_TRUE(db.open(store, &error)) << error.toStdString();
        QSqlQuery q(db.handle());
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT count(*) FROM plan")) && q.next());
        EXPECT_EQ(q.value(0).toInt(), 0);
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO plan(name) VALUES('kept')")));
    }

    // The next start finds everything in place, says nothing and keeps the data.
    notice.clear();
    ASSERT_TRUE(PrepareUserDataFolder(folder, store, &notice, &error)) << error.toStdString();
    EXPECT_TRUE(notice.isEmpty()) << notice.toStdString();
    {
        Database db(QStringLiteral("second-start"));
        ASSERT_TRUE(db.open(store, &error)) << error.toStdString();
        QSqlQuery q(db.handle());
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT count(*) FROM plan WHERE name='kept'")) && q.next());
        EXPECT_EQ(q.value(0).toInt(), 1);
    }

    // While another start holds the folder's lock, this one creates nothing.
    const QString busyFolder = QDir(work.path()).filePath(QStringLiteral("busy"));
    ASSERT_TRUE(QDir().mkpath(busyFolder));
    {
        InstanceLock other;
        ASSERT_EQ(other.acquire(busyFolder, nullptr), InstanceLock::Result::Acquired);
        notice.clear();
        EXPECT_TRUE(PrepareUserDataFolder(busyFolder, QDir(busyFolder).filePath(QStringLiteral("mv.mdb")),
                                          &notice, &error));
        EXPECT_FALSE(QFileInfo::exists(QDir(busyFolder).filePath(QStringLiteral("mv.mdb"))));
        EXPECT_TRUE(notice.isEmpty());
    }

    // A server store needs the folder (ini file, lock) but no database file.
    const QString serverFolder = QDir(work.path()).filePath(QStringLiteral("server/Mossgrove"));
    notice.clear();
    ASSERT_TRUE(PrepareUserDataFolder(serverFolder, QStringLiteral("postgresql://u@127.0.0.1:1/db"), &notice,
                                      &error));
    EXPECT_TRUE(QFileInfo(serverFolder).isDir());
    EXPECT_FALSE(QFileInfo::exists(QDir(serverFolder).filePath(QStringLiteral("mv.mdb"))));
    EXPECT_FALSE(notice.isEmpty());

    // A folder that cannot be made is an error, not a silent start on nothing.
    touch(QDir(work.path()).filePath(QStringLiteral("file")));
    const QString blocked = QDir(work.path()).filePath(QStringLiteral("file/Mossgrove"));
    error.clear();
    EXPECT_FALSE(
        PrepareUserDataFolder(blocked, QDir(blocked).filePath(QStringLiteral("mv.mdb")), &notice, &error));
    EXPECT_FALSE(error.isEmpty());
}
