#pragma once

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

namespace mossgrove {

// The database file's name in the program folder.
inline constexpr const char* kDatabaseFileName = "mv.mdb";
// Every date-time the program stores is local time in this one text form.
inline constexpr const char* kDateTimeFormat = "yyyy-MM-dd HH:mm:ss";

// Owns one named connection to the store, closing and unregistering it on destruction:
// an SQLite file, or a PostgreSQL server when the path is a postgresql:// address.
class Database
{
public:
    explicit Database(QString connectionName = QStringLiteral("mossgrove"));
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens an existing file (or creates it, as SQLite does; callers check existence
    // first), or connects to the server a postgresql:// address names.
    bool open(const QString& path, QString* error);
    void close();
    bool isOpen() const;
    QSqlDatabase handle() const;
    QString path() const { return m_path; }

private:
    bool openServer(const QString& url, QString* error);

    QString m_name;
    QString m_path;
};

// Yes/no columns hold 1/0; older data may hold -1 or the texts True/False.
bool ReadBool(const QVariant& value);
// An integer column, with a default for NULL or unreadable values.
int ReadInt(const QVariant& value, int fallback);
QString FormatDateTime(const QDateTime& t);
QDateTime ParseDateTime(const QVariant& value);

} // namespace mossgrove
