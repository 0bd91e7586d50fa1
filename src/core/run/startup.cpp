#include "run/startup.h"

#include "storage/database.h"
#include "storage/schema.h"
#include "storage/storeaddress.h"
#include "storage/upgrade.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

namespace mossgrove {

namespace {

StartupOutcome fail(StartupView& view, StartupFailure failure, const QString& panel, const QString& message,
                    const QString& detail)
{
    view.setStatus(panel);
    view.showMessage(message);
    view.wait(1000);
    return {failure, detail};
}

QString systemError(const QString& path, int error)
{
    return QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error)));
}

// Whether a file can be created in the folder: a real attempt, since permissions,
// access lists and read-only mounts all decide it.
bool folderWritable(const QString& folder, QString* detail)
{
    const QString probe = QDir(folder).filePath(QStringLiteral(".mossgrove-write-check-%1").arg(::getpid()));
    const QByteArray name = QFile::encodeName(probe);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        *detail = systemError(folder, errno);
        return false;
    }
    ::close(fd);
    ::unlink(name.constData());
    return true;
}

bool fileWritable(const QString& path, QString* detail)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        *detail = systemError(path, errno);
        return false;
    }
    ::close(fd);
    return true;
}

StartupOutcome failNotWritable(StartupView& view, const QString& detail)
{
    return fail(view, StartupFailure::NotWritable, QStringLiteral("程序文件夹不可写，Mossgrove启动失败"),
                QStringLiteral("程序文件夹不可写，请检查文件夹权限"), detail);
}

StartupOutcome failNotADatabase(StartupView& view, const QString& message, const QString& detail)
{
    return fail(view, StartupFailure::NotADatabase, QStringLiteral("数据库文件无效，Mossgrove启动失败"),
                message, detail);
}

// Opening a file as a database, tuning the connection or upgrading it would write into
// it: an empty file would become an empty database and a foreign file could be damaged.
// So what the file is comes first, from its bytes and, for an SQLite file, through a
// read-only connection. Null when it is (or may well be) a database of this program.
std::optional<StartupOutcome> refuseForeignFile(StartupView& view, const QString& dbPath)
{
    const QString name = QFileInfo(dbPath).fileName();
    QFile file(dbPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt; // the connection check names what is wrong
    const QByteArray header = file.read(16);
    file.close();
    if (header.isEmpty() && QFileInfo(dbPath).size() == 0)
        return failNotADatabase(
            view,
            QStringLiteral("数据库文件%1是空文件（0字节），不是Mossgrove数据库，启动失败。文件未作任何改动，"
                           "请换用备份的数据库文件")
                .arg(name),
            QStringLiteral("%1: empty file (0 bytes), not a Mossgrove database; left untouched").arg(dbPath));
    static const QByteArray sqliteMagic("SQLite format 3\0", 16);
    if (header != sqliteMagic)
        return failNotADatabase(
            view,
            QStringLiteral(
                "数据库文件%1不是Mossgrove数据库（不是SQLite数据库文件），启动失败。文件未作任何改动，"
                "请换用备份的数据库文件")
                .arg(name),
            QStringLiteral("%1: not an SQLite database file, so not a Mossgrove database; left untouched")
                .arg(dbPath));
    // Every database of this program, of any age, has its settings table. The file is read
    // as immutable, so not even a journal or shared-memory file appears beside it; that
    // ignores a write-ahead log, so with one left beside it (a crash) the file is not judged.
    if (QFileInfo::exists(dbPath + QStringLiteral("-wal")))
        return std::nullopt;
    const bool foreign = OpensWithoutSettingsTable(dbPath);
    if (foreign)
        return failNotADatabase(
            view,
            QStringLiteral(
                "数据库文件%1不是Mossgrove数据库（缺少基本信息表base），启动失败。文件未作任何改动，"
                "请换用备份的数据库文件")
                .arg(name),
            QStringLiteral(
                "%1: an SQLite database without the table base, not a Mossgrove database; left untouched")
                .arg(dbPath));
    return std::nullopt;
}

StartupOutcome failMissingDatabase(StartupView& view, const QString& dbPath)
{
    return fail(view, StartupFailure::DatabaseMissing, QStringLiteral("数据库文件丢失，Mossgrove启动失败"),
                QStringLiteral("程序文件夹中缺少数据库文件mv.mdb"), dbPath);
}

} // namespace

StartupOutcome RunStartupChecks(const QString& programFolder, StartupView& view, InstanceLock& lock,
                                const QString& store)
{
    view.wait(500);
    const QString folder = CanonicalFolder(programFolder);
    QString detail;
    switch (lock.acquire(folder, &detail)) {
    case InstanceLock::Result::Acquired:
        break;
    case InstanceLock::Result::HeldElsewhere:
        return fail(view, StartupFailure::SecondInstance,
                    QStringLiteral("程序不能重复执行，Mossgrove启动失败"),
                    QStringLiteral("程序不能重复执行，请复制程序文件夹到他处另行执行"), detail);
    case InstanceLock::Result::Unavailable: {
        // A missing folder, or one where nothing can be created, is the cause worth naming.
        QString folderDetail;
        if (!QFileInfo(folder).isDir())
            return failMissingDatabase(view, QDir(folder).filePath(QString::fromLatin1(kDatabaseFileName)));
        if (!QFileInfo::exists(InstanceLock::LockFilePath(folder)) && !folderWritable(folder, &folderDetail))
            return failNotWritable(view, folderDetail);
        return fail(view, StartupFailure::LockUnavailable,
                    QStringLiteral("无法打开锁文件，Mossgrove启动失败"),
                    QStringLiteral("无法打开程序文件夹中的锁文件Mossgrove.lock，请检查文件权限"), detail);
    }
    }
    const bool server = IsServerAddress(store);
    // --database may also name a database file elsewhere; the checks are then about that file.
    const QString dbPath =
        !store.isEmpty() ? store : QDir(folder).filePath(QString::fromLatin1(kDatabaseFileName));
    if (!server && !QFileInfo(dbPath).isFile()) {
        lock.release();
        return failMissingDatabase(view, dbPath);
    }
    if (!server) {
        if (auto refused = refuseForeignFile(view, dbPath)) {
            lock.release();
            return *refused;
        }
    }
    {
        Database probe(QStringLiteral("mossgrove-startup"));
        if (!probe.open(dbPath, &detail)) {
            lock.release();
            return fail(view, StartupFailure::ConnectionFailed,
                        QStringLiteral("Mossgrove数据库连接错误，启动失败"),
                        QStringLiteral("数据库连接错误，启动失败"), detail);
        }
    }
    // Without write access nothing the program collects or publishes could be recorded,
    // and articles would be published again and again. The database also needs the
    // folder for its journal.
    if (!folderWritable(folder, &detail)) {
        lock.release();
        return failNotWritable(view, detail);
    }
    if (!server && !fileWritable(dbPath, &detail)) {
        lock.release();
        return fail(view, StartupFailure::NotWritable, QStringLiteral("数据库文件不可写，Mossgrove启动失败"),
                    QStringLiteral("数据库文件mv.mdb不可写，请检查文件权限"), detail);
    }
    view.setStatus(QStringLiteral("Mossgrove 正在升级数据，请耐心等候......"));
    const UpgradeResult upgraded =
        UpgradeStore(dbPath, [&view](const QString& message) { view.showMessage(message); });
    if (!upgraded.ok) {
        lock.release();
        return fail(view, StartupFailure::UpgradeFailed, QStringLiteral("升级数据出错，Mossgrove启动失败"),
                    QStringLiteral("升级数据失败，请恢复备份数据库文件重新运行"), upgraded.detail);
    }
    return {};
}

} // namespace mossgrove
