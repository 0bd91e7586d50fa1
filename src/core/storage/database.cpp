#include "storage/database.h"

#include "storage/ownerfiles.h"
#include "storage/statements.h"
#include "storage/storeaddress.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <optional>

namespace mossgrove {

namespace {

// Write-ahead logging: a commit appends to the -wal file instead of rewriting pages
// through a rollback journal, and with synchronous=NORMAL it waits for the disk only at
// checkpoints. A crash of the program loses nothing committed; a power cut may lose the
// last transactions but never corrupts the file. The mode is kept in the file; the
// synchronous level is per connection. A file that cannot switch (read-only media)
// simply stays in its journal mode.
// The page cache grows to 32 MiB (SQLite's default is 2 MiB) as pages are used: the
// duplicate check of the list stage looks entries up at random in indexes that, for a
// million articles, are far larger than the default, and every miss is a read from the
// file.
// The log is copied back into the file (a checkpoint, with two waits for the disk) once
// it holds 10,000 pages instead of SQLite's 1,000: storing one list page of a thousand
// new entries into a large table touches a page of each look-up index per entry, about
// 4,000 pages, so at 1,000 every list page paid a checkpoint of its own. Pages written
// again before the checkpoint are copied once. After a checkpoint the log file is cut
// back to 64 MiB, so one very large transaction does not leave a large file behind.
void tuneConnection(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) && q.next() &&
        q.value(0).toString().compare(QStringLiteral("wal"), Qt::CaseInsensitive) == 0) {
        q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
        q.exec(QStringLiteral("PRAGMA wal_autocheckpoint=10000"));
        q.exec(QStringLiteral("PRAGMA journal_size_limit=67108864"));
    }
    q.exec(QStringLiteral("PRAGMA cache_size=-32768"));
}

} // namespace

Database::Database(QString connectionName) : m_name(std::move(connectionName)) {}

Database::~Database()
{
    close();
}

bool Database::open(const QString& path, QString* error)
{
    close();
    if (IsServerAddress(path))
        return openServer(path, error);
    bool ok = false;
    QString why;
    // SQLite creates a missing file with the umask's mode, and its -wal and -shm files
    // take the mode of the database file: made owner-only here, all three stay so.
    if (!path.isEmpty() && !path.startsWith(u':') && !QFileInfo::exists(path))
        CreateOwnerOnlyFile(path);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        // Another tool may hold the file for a moment; wait instead of failing at once.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        ok = db.open();
        if (ok) {
            // SQLite opens a foreign file lazily; reading the catalogue proves it is a database.
            QSqlQuery q(db);
            ok = q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"));
            if (!ok)
                why = q.lastError().text();
            q.finish(); // an unfinished read would keep the journal mode from changing
            if (ok)
                tuneConnection(db);
        } else {
            why = db.lastError().text();
        }
        if (!ok)
            db.close();
    }
    if (!ok) {
        QSqlDatabase::removeDatabase(m_name);
        if (error)
            *error = why;
        return false;
    }
    m_path = path;
    return true;
}

bool Database::openServer(const QString& url, QString* error)
{
    if (!AddServerConnection(url, m_name, error))
        return false;
    QString why;
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        if (!db.open())
            why = db.lastError().text();
    }
    if (!why.isEmpty()) {
        QSqlDatabase::removeDatabase(m_name);
        if (error)
            *error = QStringLiteral("%1: %2").arg(DisplayAddress(url), why);
        return false;
    }
    m_path = url;
    return true;
}

void Database::close()
{
    if (!QSqlDatabase::contains(m_name))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        DropKeptQueries(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
    m_path.clear();
}

bool Database::isOpen() const
{
    return QSqlDatabase::contains(m_name) && QSqlDatabase::database(m_name, false).isOpen();
}

QSqlDatabase Database::handle() const
{
    return QSqlDatabase::database(m_name, false);
}

bool ReadBool(const QVariant& value)
{
    if (value.isNull())
        return false;
    if (value.typeId() == QMetaType::QString) {
        const QString s = value.toString().trimmed();
        if (s.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0)
            return true;
        bool ok = false;
        const long long n = s.toLongLong(&ok);
        return ok && n != 0;
    }
    bool ok = false;
    const long long n = value.toLongLong(&ok);
    return ok ? n != 0 : value.toBool();
}

int ReadInt(const QVariant& value, int fallback)
{
    if (value.isNull())
        return fallback;
    bool ok = false;
    const int n = value.toInt(&ok);
    if (ok)
        return n;
    // Values stored through a text-typed column arrive as strings such as "12" or "12.0".
    const double d = value.toString().trimmed().toDouble(&ok);
    return ok ? static_cast<int>(d) : fallback;
}

QString FormatDateTime(const QDateTime& t)
{
    return t.toString(QString::fromLatin1(kDateTimeFormat));
}

namespace {

// The text form the store writes ("2024-05-06 07:08:09", kDateTimeFormat), read without
// Qt's general format parser, which costs as much as reading the article's row. Anything
// else, and a date or local time that does not exist (which the general parser judges),
// is left to the general way.
std::optional<QDateTime> parseStoredForm(QStringView s)
{
    if (s.size() != 19 || s[4] != u'-' || s[7] != u'-' || s[10] != u' ' || s[13] != u':' || s[16] != u':')
        return std::nullopt;
    bool digits = true;
    const auto number = [&](qsizetype from, qsizetype count) {
        int n = 0;
        for (qsizetype i = from; i < from + count; ++i) {
            const char16_t c = s[i].unicode();
            digits = digits && c >= u'0' && c <= u'9';
            n = n * 10 + int(c - u'0');
        }
        return n;
    };
    const QDate day(number(0, 4), number(5, 2), number(8, 2));
    const QTime time(number(11, 2), number(14, 2), number(17, 2));
    if (!digits || !day.isValid() || !time.isValid())
        return std::nullopt;
    QDateTime t(day, time);
    if (!t.isValid() || t.date() != day || t.time() != time)
        return std::nullopt;
    return t;
}

} // namespace

QDateTime ParseDateTime(const QVariant& value)
{
    if (value.isNull())
        return {};
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime();
    const QString s = value.toString().trimmed();
    if (std::optional<QDateTime> stored = parseStoredForm(s))
        return *std::move(stored);
    QDateTime t = QDateTime::fromString(s, QString::fromLatin1(kDateTimeFormat));
    if (!t.isValid())
        t = QDateTime::fromString(s, Qt::ISODate);
    return t;
}

} // namespace mossgrove
