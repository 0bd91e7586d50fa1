#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace mossgrove {

// Where the program's data lives: the file mv.mdb in the program folder (the default),
// or a PostgreSQL server several processes and machines share, named by a URL
// postgresql://user:password@host:port/dbname. Without a password in the URL the
// server's client library looks in PGPASSWORD and ~/.pgpass.
bool IsServerAddress(const QString& address);

// The store of a program folder: --database URL among the arguments, else [database]
// url= of Mossgrove.ini, else the folder's mv.mdb.
QString ResolveStoreAddress(const QString& programFolder, const QStringList& arguments);

// Adds a connection to the server the URL names (not yet opened).
bool AddServerConnection(const QString& url, const QString& connectionName, QString* error);

// The address with any password left out, for messages and logs.
QString DisplayAddress(const QString& address);

} // namespace mossgrove
