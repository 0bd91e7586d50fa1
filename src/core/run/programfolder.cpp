#include "run/programfolder.h"

#include "run/instancelock.h"
#include "storage/database.h"
#include "storage/schema.h"
#include "storage/settings.h"
#include "storage/storeaddress.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace mossgrove {

namespace {

const char* const kUserDataName = "Mossgrove";

bool HoldsProgramData(const QString& folder)
{
    const QDir dir(folder);
    return QFileInfo::exists(dir.filePath(QString::fromLatin1(kDatabaseFileName))) ||
           QFileInfo::exists(dir.filePath(QString::fromLatin1(kIniFileName)));
}

} // namespace

ProgramFolder ChooseProgramFolder(const QString& folderOption, const QString& executableFolder,
                                  const QString& xdgDataHome, const QString& home)
{
    if (!folderOption.isEmpty())
        return {CanonicalFolder(folderOption), false};
    if (HoldsProgramData(executableFolder))
        return {CanonicalFolder(executableFolder), false};
    const QString base = !xdgDataHome.isEmpty() && QDir::isAbsolutePath(xdgDataHome)
                             ? xdgDataHome
                             : QDir(home).filePath(QStringLiteral(".local/share"));
    return {CanonicalFolder(QDir(base).filePath(QString::fromLatin1(kUserDataName))), true};
}

ProgramFolder ChooseProgramFolder(const QString& folderOption)
{
    return ChooseProgramFolder(folderOption, QCoreApplication::applicationDirPath(),
                               qEnvironmentVariable("XDG_DATA_HOME"), QDir::homePath());
}

bool PrepareUserDataFolder(const QString& folder, const QString& store, QString* notice, QString* error)
{
    QStringList made;
    if (!QFileInfo(folder).isDir()) {
        if (!QDir().mkpath(folder)) {
            if (error)
                *error = QStringLiteral("无法创建数据文件夹 %1").arg(folder);
            return false;
        }
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        made << QStringLiteral("数据文件夹 %1").arg(QDir::toNativeSeparators(folder));
    }
    // Under the instance lock: two starts at once (a double click on the menu entry) must
    // not both write the schema, and the loser's clean-up must not delete the winner's
    // file. The one that finds the lock taken leaves it to the other; its own start-up
    // checks then refuse it as a second instance.
    InstanceLock lock;
    if (lock.acquire(folder, nullptr) == InstanceLock::Result::HeldElsewhere)
        return true;
    if (!IsServerAddress(store) && !QFileInfo::exists(store)) {
        QString reason;
        if (!CreateStore(store, &reason)) {
            if (error)
                *error = QStringLiteral("无法创建数据库 %1：%2").arg(store, reason);
            return false;
        }
        made << QStringLiteral("空数据库 %1").arg(QDir::toNativeSeparators(store));
    }
    if (notice && !made.isEmpty())
        *notice = QStringLiteral("提示：首次启动，已创建") + made.join(QStringLiteral("、"));
    return true;
}

} // namespace mossgrove
