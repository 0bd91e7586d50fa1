#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>

namespace mossgrove {

struct UpgradeResult
{
    bool ok = false;
    QString detail;        // why it failed, for the console and logs
    int productNumber = 0; // base.productver, 20000 when the column is missing
    QString versionFound;  // base.softver before the upgrade
    QStringList stepsRun;  // the version steps that ran, in order
};

// Brings mv.mdb in the program folder to the current schema in version steps: adds
// missing columns with their defaults, converts older rule data, and keeps a backup of
// the old file (mvmdb.bak while pending, then mvmdb<yyyymmdd>.bak). A failing schema
// statement is shown through showMessage and ends the upgrade.
UpgradeResult UpgradeSchema(const QString& programFolder,
                            const std::function<void(const QString&)>& showMessage,
                            const QDate& today = QDate::currentDate());

// The same for any store: a file path as above, or a postgresql:// address (no backup
// file is made of a server's database).
UpgradeResult UpgradeStore(const QString& address, const std::function<void(const QString&)>& showMessage,
                           const QDate& today = QDate::currentDate());

// Converts an exported rule text ("cj" or "post") whose version header is older than
// 2.4 to the current conventions; other texts come back unchanged.
QString ConvertRuleText24(const QString& kind, const QString& text);

} // namespace mossgrove
