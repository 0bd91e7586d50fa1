// mossgrove-nox: the console front end, for machines without a display and for scripts.

#include "console.h"
#include "run/startup.h"
#include "storage/database.h"
#include "storage/inifile.h"
#include "storage/schema.h"
#include "storage/settings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QSqlQuery>

using namespace mossgrove;

namespace {

enum ExitCode { kOk = 0, kStartupFailed = 1, kUsage = 2, kCreateFailed = 3 };

int countRows(const QSqlDatabase& db, const QString& sql)
{
    QSqlQuery q(db);
    return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
}

int runChecks(const QString& folder)
{
    ConsoleStartupView view;
    view.setStatus(QStringLiteral("Mossgrove 正在启动......"));
    InstanceLock lock;
    const StartupOutcome outcome = RunStartupChecks(folder, view, lock);
    if (!outcome.ok()) {
        PrintError(outcome.detail);
        return kStartupFailed;
    }
    Database db;
    QString error;
    if (!db.open(QDir(folder).filePath(QString::fromLatin1(kDatabaseFileName)), &error)) {
        PrintError(error);
        return kStartupFailed;
    }
    ProgramSettings settings;
    LoadBaseSettings(db.handle(), settings);
    PrepareLocalSettings(db.handle(), settings, folder);
    const QSqlDatabase h = db.handle();
    PrintLine(QStringLiteral("状态：启动检查通过（%1）").arg(QDir(folder).absolutePath()));
    PrintLine(QStringLiteral("状态：方案 %1 个，采集规则 %2 个，中间规则 %3 个，发布规则 %4 个，待处理文章 %5 篇")
                  .arg(countRows(h, QStringLiteral("SELECT count(*) FROM plan")))
                  .arg(countRows(h, QStringLiteral("SELECT count(*) FROM rule_c")))
                  .arg(countRows(h, QStringLiteral("SELECT count(*) FROM rule_key")))
                  .arg(countRows(h, QStringLiteral("SELECT count(*) FROM rule_post")))
                  .arg(countRows(h, QStringLiteral("SELECT count(*) FROM list WHERE actionflag=0"))));
    PrintLine(QStringLiteral("状态：网络超时 %1 秒，网络尝试 %2 次，配置锁%3")
                  .arg(settings.networkTimeout)
                  .arg(settings.base.trymax)
                  .arg(settings.configLocked ? QStringLiteral("已开启") : QStringLiteral("未开启")));
    return kOk;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Mossgrove2"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Mossgrove console front end.\n\n"
        "Without an action it runs the start-up checks on the program folder (one instance\n"
        "per folder, mv.mdb present and openable, schema current) and reports what it found.\n\n"
        "Exit codes: 0 done, 1 a start-up check failed, 2 wrong arguments,\n"
        "3 the database could not be created."));
    parser.addHelpOption();
    const QCommandLineOption folderOption(
        QStringLiteral("folder"), QStringLiteral("Program folder holding mv.mdb and Mossgrove.ini (default: the "
                                                 "folder of this executable)."),
        QStringLiteral("DIR"));
    const QCommandLineOption createOption(QStringLiteral("create-database"),
                                          QStringLiteral("Write a fresh, empty database to PATH (never overwrites)."),
                                          QStringLiteral("PATH"));
    parser.addOption(folderOption);
    parser.addOption(createOption);
    if (!parser.parse(QCoreApplication::arguments())) {
        PrintError(parser.errorText());
        return kUsage;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        PrintLine(parser.helpText());
        return kOk;
    }

    if (parser.isSet(createOption)) {
        QString error;
        const QString path = parser.value(createOption);
        if (!CreateDeliveredDatabase(path, &error)) {
            PrintError(QStringLiteral("错误：%1").arg(error));
            return kCreateFailed;
        }
        PrintLine(QStringLiteral("状态：已创建数据库 %1（版本 %2）").arg(path, QLatin1String(kSchemaVersion)));
        return kOk;
    }

    const QString folder =
        parser.isSet(folderOption) ? parser.value(folderOption) : QCoreApplication::applicationDirPath();
    return runChecks(folder);
}
