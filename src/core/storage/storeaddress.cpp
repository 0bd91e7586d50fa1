#include "storage/storeaddress.h"

#include "storage/database.h"
#include "storage/inifile.h"
#include "storage/settings.h"

#include <QDir>
#include <QUrl>
#include <QUrlQuery>

namespace mossgrove {

bool IsServerAddress(const QString& address)
{
    const QString a = address.trimmed();
    return a.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
           a.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

QString ResolveStoreAddress(const QString& programFolder, const QStringList& arguments)
{
    const QString option = QStringLiteral("--database");
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        if (a == QLatin1String("--"))
            break;
        if (a == option && i + 1 < arguments.size())
            return arguments.at(i + 1).trimmed();
        if (a.startsWith(option + u'='))
            return a.mid(option.size() + 1).trimmed();
    }
    const QDir folder(programFolder);
    const IniFile ini(folder.filePath(QString::fromLatin1(kIniFileName)));
    const QString url = ini.readString(QStringLiteral("database"), QStringLiteral("url")).trimmed();
    if (!url.isEmpty())
        return url;
    return folder.filePath(QString::fromLatin1(kDatabaseFileName));
}

bool AddServerConnection(const QString& url, const QString& connectionName, QString* error)
{
    const QUrl u(url.trimmed(), QUrl::StrictMode);
    const QString dbName = u.path().mid(1);
    if (!u.isValid() || dbName.isEmpty() || dbName.contains(u'/')) {
        if (error)
            *error =
                QStringLiteral("not a database address (postgresql://user:password@host:port/dbname): %1")
                    .arg(DisplayAddress(url));
        return false;
    }
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
        if (error)
            *error = QStringLiteral("the PostgreSQL driver of Qt SQL is not installed (libqt6sql6-psql)");
        return false;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
    db.setDatabaseName(dbName);
    if (!u.host().isEmpty())
        db.setHostName(u.host());
    if (u.port() > 0)
        db.setPort(u.port());
    if (!u.userName().isEmpty())
        db.setUserName(u.userName());
    // No password here leaves libpq to PGPASSWORD and ~/.pgpass.
    if (!u.password().isEmpty())
        db.setPassword(u.password());
    // Further libpq settings ride along as query items (?sslmode=require&connect_timeout=5).
    QStringList options;
    const auto items = QUrlQuery(u).queryItems(QUrl::FullyDecoded);
    for (const auto& [key, value] : items)
        options << key + u'=' + value;
    db.setConnectOptions(options.join(u';'));
    return true;
}

QString DisplayAddress(const QString& address)
{
    if (!IsServerAddress(address))
        return address;
    QUrl u(address.trimmed());
    u.setPassword(QString());
    return u.toString();
}

} // namespace mossgrove
