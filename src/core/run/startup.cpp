#include "run/startup.h"

#include "storage/database.h"
#include "storage/storeaddress.h"
#include "storage/upgrade.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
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
    const QString dbPath = !store.isEmpty() ? store : QDir(folder).filePath(QString::fromLatin1(kDatabaseFileName));
    if (!server && !QFileInfo(dbPath).isFile()) {
        lock.release();
        return failMissingDatabase(view, dbPath);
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
