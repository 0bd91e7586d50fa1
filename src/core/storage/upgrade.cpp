#include "storage/upgrade.h"

#include "storage/database.h"
#include "storage/dialect.h"
#include "storage/ownerfiles.h"
#include "storage/schema.h"
#include "storage/sharedwork.h"
#include "storage/storeaddress.h"
#include "storage/upgradesteps.h"
#include "storage/versions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QSqlRecord>

namespace mossgrove {

namespace {

const QString kBackup = QStringLiteral("mvmdb.bak");

// A dated name that does not exist yet, so an earlier backup of the same day survives.
QString datedBackupName(const QDir& folder, const QDate& today)
{
    const QString base = QStringLiteral("mvmdb") + today.toString(QStringLiteral("yyyyMMdd"));
    QString name = base + QStringLiteral(".bak");
    for (int n = 2; QFileInfo::exists(folder.filePath(name)); ++n)
        name = QStringLiteral("%1-%2.bak").arg(base).arg(n);
    return name;
}

// A consistent copy made by SQLite itself: with write-ahead logging, committed pages may
// still be in the -wal file, so copying the main file alone could lose them.
// SQLite would create the copy with the umask's mode; an empty file made beforehand is
// accepted as the target and keeps the copy owner-only. A failed copy leaves no empty
// backup behind that would pass for a made one.
bool backUp(const QSqlDatabase& db, const QString& target)
{
    if (!CreateOwnerOnlyFile(target))
        return false;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("VACUUM INTO :target"));
    q.bindValue(QStringLiteral(":target"), target);
    if (q.exec())
        return true;
    QFile::remove(target);
    return false;
}

} // namespace

UpgradeResult UpgradeSchema(const QString& programFolder,
                            const std::function<void(const QString&)>& showMessage, const QDate& today)
{
    const QDir folder(programFolder);
    return UpgradeStore(folder.filePath(QString::fromLatin1(kDatabaseFileName)), showMessage, today);
}

UpgradeResult UpgradeStore(const QString& address, const std::function<void(const QString&)>& showMessage,
                           const QDate& today)
{
    UpgradeResult result;
    // A server store has no file to copy; its operator backs it up with the server's tools.
    const bool file = !IsServerAddress(address);
    const QDir folder = QFileInfo(address).absoluteDir();
    const QString dbPath = address;
    Database db(QStringLiteral("mossgrove-upgrade"));
    if (!db.open(dbPath, &result.detail))
        return result;
    QSqlDatabase h = db.handle();

    const QSqlRecord base = h.record(QStringLiteral("base"));
    result.productNumber = kDeliveredProductNumber;
    {
        QSqlQuery q(h);
        if (base.contains(QStringLiteral("productver")) &&
            q.exec(QStringLiteral("SELECT productver FROM base LIMIT 1")) && q.next())
            result.productNumber = ReadInt(q.value(0), 0);
    }
    if (base.contains(QStringLiteral("softver"))) {
        result.versionFound = ReadSchemaVersion(h);
    } else {
        QSqlQuery q(h);
        if (!q.exec(QStringLiteral("ALTER TABLE base ADD COLUMN softver %1 DEFAULT '' NULL")
                        .arg(SqlDialect::of(h).columnType(QStringLiteral("TEXT(50)"))))) {
            const QString message =
                QStringLiteral("基本信息表[base]更新失败,请手动加入文本字段[softver]或使用最新数据库!");
            if (showMessage)
                showMessage(message);
            result.detail = message;
            return result;
        }
        q.exec(QStringLiteral("UPDATE base SET softver=''"));
    }

    const QString version = result.versionFound;
    if (file && CompareVersions(QStringLiteral("2.6.20"), version) > 0 &&
        !QFileInfo::exists(folder.filePath(kBackup))) {
        // Never touch an old database without a copy to go back to.
        if (QFileInfo(dbPath).size() > 0 && !backUp(h, folder.filePath(kBackup))) {
            result.detail = QStringLiteral("无法备份数据库到 %1，升级未进行").arg(folder.filePath(kBackup));
            if (showMessage)
                showMessage(result.detail);
            return result;
        }
    }

    SchemaSteps steps(h, showMessage);
    const bool stepsOk = steps.run(version);
    result.stepsRun = steps.ran();
    if (!stepsOk) {
        result.detail = steps.failure();
        return result;
    }

    // A server store shared by several processes needs the tables they divide the work by.
    if (!file && !SharedWork::EnsureTables(h, &result.detail))
        return result;

    // Databases of every version get the lookup indexes of the duplicate check on the hash
    // columns, when they have them; without them every stored entry scans the whole table.
    const QSqlRecord list = h.record(QStringLiteral("list"));
    if (list.contains(QStringLiteral("hashlink")) && list.contains(QStringLiteral("hashtitle"))) {
        QSqlQuery q(h);
        q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS ihashlink ON list (hashlink)"));
        q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS ihashtitle ON list (hashtitle)"));
    }

    if (file && QFileInfo::exists(folder.filePath(kBackup))) {
        const QString dated = datedBackupName(folder, today);
        // The pending backup is only ever removed once its dated copy exists.
        QFile::rename(folder.filePath(kBackup), folder.filePath(dated));
    }
    if (CompareVersions(QString::fromLatin1(kSchemaVersion), version) > 0) {
        QSqlQuery q(h);
        q.prepare(QStringLiteral("UPDATE base SET softver=:v"));
        q.bindValue(QStringLiteral(":v"), QString::fromLatin1(kSchemaVersion));
        q.exec();
    }
    result.ok = true;
    return result;
}

} // namespace mossgrove
