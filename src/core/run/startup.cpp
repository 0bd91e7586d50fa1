#include "run/startup.h"

#include "storage/database.h"
#include "storage/upgrade.h"

#include <QDir>
#include <QFileInfo>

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

} // namespace

StartupOutcome RunStartupChecks(const QString& programFolder, StartupView& view, InstanceLock& lock)
{
    view.wait(500);
    QString detail;
    if (!lock.acquire(programFolder, &detail)) {
        return fail(view, StartupFailure::SecondInstance, QStringLiteral("程序不能重复执行，Mossgrove启动失败"),
                    QStringLiteral("程序不能重复执行，请复制程序文件夹到他处另行执行"), detail);
    }
    const QString dbPath = QDir(programFolder).filePath(QString::fromLatin1(kDatabaseFileName));
    if (!QFileInfo(dbPath).isFile()) {
        lock.release();
        return fail(view, StartupFailure::DatabaseMissing, QStringLiteral("数据库文件丢失，Mossgrove启动失败"),
                    QStringLiteral("程序文件夹中缺少数据库文件mv.mdb"), dbPath);
    }
    {
        Database probe(QStringLiteral("mossgrove-startup"));
        if (!probe.open(dbPath, &detail)) {
            lock.release();
            return fail(view, StartupFailure::ConnectionFailed, QStringLiteral("Mossgrove数据库连接错误，启动失败"),
                        QStringLiteral("数据库连接错误，启动失败"), detail);
        }
    }
    view.setStatus(QStringLiteral("Mossgrove 正在升级数据，请耐心等候......"));
    const UpgradeResult upgraded =
        UpgradeSchema(programFolder, [&view](const QString& message) { view.showMessage(message); });
    if (!upgraded.ok) {
        lock.release();
        return fail(view, StartupFailure::UpgradeFailed, QStringLiteral("升级数据出错，Mossgrove启动失败"),
                    QStringLiteral("升级数据失败，请恢复备份数据库文件重新运行"), upgraded.detail);
    }
    return {};
}

} // namespace mossgrove
