/*
 * Creates the program's store from one fixed list of SQLite-style table and index statements, each
 * passed through the target store's dialect before it runs. CreateSchema runs the dialect
 * preamble, the list in order, the shared work tables, then writes one settings row and one
 * default group per configuration kind, inside its own transaction when asked.
 * CreateDeliveredDatabase and CreateStore only build into a store that holds nothing yet: an
 * existing file, or a server store with any table, is refused. SchemaTables and
 * SchemaColumnSpelling answer from the same statement texts, so they stay in step with what
 * CreateSchema builds. OpensWithoutSettingsTable opens a file read-only to tell whether it has no
 * base table.
 */
#include "storage/schema.h"

#include "net/useragent.h"
#include "storage/database.h"
#include "storage/dialect.h"
#include "storage/sharedwork.h"
#include "storage/storeaddress.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QUrl>

namespace mossgrove {

namespace {

// Jet types map to SQLite declared types: AUTOINCREMENT → INTEGER PRIMARY KEY
// AUTOINCREMENT, BIT → BIT (numeric affinity, 1/0), memo → TEXT, TEXT(n) kept as a
// declaration. Jet compares text without regard to case, so the columns the program
// looks rows up by are declared COLLATE NOCASE (ASCII folding, as everywhere else).
// Jet yes/no columns are never NULL; here they default to 0.
const char* const kTables[] = {
    R"(CREATE TABLE base (
  id INTEGER CONSTRAINT primarykey PRIMARY KEY AUTOINCREMENT,
  username TEXT(255), pwd TEXT(255), lockpwd TEXT(30) DEFAULT '',
  Trojancode TEXT, userAgent TEXT, delaytime INTEGER, trymax INTEGER DEFAULT 1,
  isproxy INTEGER, proxyURL TEXT(255), proxyport INTEGER, proxyuser TEXT(255), proxypwd TEXT(255),
  proxyget BIT DEFAULT 0, recplansel TEXT,
  isloginrun BIT DEFAULT 0, ismini BIT DEFAULT 0, isauto BIT DEFAULT 0, autoupdate BIT DEFAULT 0,
  reccj INTEGER, recmg INTEGER, recpost INTEGER, recplan INTEGER, readtimeout INTEGER,
  Reserve1 TEXT(255), Reserve2 INTEGER, Reserve3 TEXT(250),
  transrule TEXT DEFAULT '', transrule2 TEXT DEFAULT '', transruleyd TEXT DEFAULT '',
  istrimrule BIT DEFAULT 1, acceptlan TEXT(100) DEFAULT 'zh-CN', productver INTEGER DEFAULT 0,
  softver TEXT(50) DEFAULT ''))",

    R"(CREATE TABLE plan (
  id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT(255) COLLATE NOCASE, g_id INTEGER, sn INTEGER,
  rulecj INTEGER, rulemg INTEGER, rulepost INTEGER, plandelay INTEGER,
  postsort BIT DEFAULT 0, selfchk BIT DEFAULT 0, chkmode INTEGER,
  dayaction INTEGER DEFAULT 0, postnum INTEGER DEFAULT 0,
  prename TEXT(255), filepath TEXT(255), ymdir INTEGER, keepfilename BIT DEFAULT 0,
  deldownfile BIT DEFAULT 0, delerrfile BIT DEFAULT 1, forcepost BIT DEFAULT 0,
  istime BIT DEFAULT 0, autotime TEXT))",

    R"(CREATE TABLE rule_c (
  id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT(255) COLLATE NOCASE, g_id INTEGER,
  Urllist TEXT, RLlist TEXT, RLlisttitle TEXT, Urlfile TEXT,
  sort INTEGER, getall BIT DEFAULT 0, getnum INTEGER, len_t INTEGER, lentl INTEGER,
  urlattr TEXT, ljxzlw TEXT DEFAULT ('mailto:' || char(13, 10) || 'javascript:'),
  pagesname TEXT, pagesitem TEXT, pagesrule TEXT, pagesurl TEXT,
  userparaname TEXT DEFAULT ('缩略图' || char(13, 10) || '标题' || char(13, 10) || '正文' || char(13, 10) || '文章网址'),
  userpararule TEXT, userparaflag TEXT, zhengliname TEXT, zhengliitem TEXT,
  spfrompage TEXT(30) DEFAULT '', subpageflag INTEGER, subpagepost BIT DEFAULT 0,
  RLpage TEXT, RLpageurl TEXT, URLpage TEXT, subpagemax INTEGER DEFAULT 500,
  subpageRL2 TEXT, subpageurl2 TEXT, subpagestart TEXT(255), subpageend TEXT(255), subpagestep INTEGER,
  subpagecode TEXT, spcodevalid TINYINT DEFAULT 1, subpageendcode TEXT, spendcodevalid TINYINT DEFAULT 0,
  down BIT DEFAULT 0, filetype TEXT, filedownurl TEXT, filedownsign TEXT,
  URLlogin TEXT, lgcookies TEXT, Compresspage BIT DEFAULT 0, charset INTEGER DEFAULT 0,
  cachecontrol BIT DEFAULT 0, accessdelay INTEGER DEFAULT 0, usegetpost BIT DEFAULT 0,
  isurlencode BIT DEFAULT 1, testurl TEXT DEFAULT '', usessl BIT DEFAULT 0, listnorefer BIT DEFAULT 0,
  autolist BIT DEFAULT 0, Urlautolist TEXT, autoliststart TEXT(255), autolistend TEXT(255), autostep TEXT(255),
  reuseconn BIT DEFAULT 0))",

    R"(CREATE TABLE rule_key (
  id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT(255) COLLATE NOCASE, g_id INTEGER,
  key_title TEXT, key_content TEXT DEFAULT '', mg_title TEXT, mg_content TEXT,
  synword TEXT DEFAULT '', usenum INTEGER DEFAULT 0, wordsplit TEXT(12) DEFAULT '=',
  psortlevel INTEGER DEFAULT 1, imgmark BIT DEFAULT 0, imgmarkfilename TEXT(255),
  imgwz INTEGER, imgalpha INTEGER, logow REAL, logoh REAL))",

    R"(CREATE TABLE rule_post (
  id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT(255) COLLATE NOCASE, g_id INTEGER,
  URLchk TEXT(255), URLpost TEXT(255), URLreply TEXT(250), isreply BIT DEFAULT 0,
  replyfield TEXT(50) DEFAULT '', Len_t_s INTEGER, Len_t_l INTEGER, Len_c_s INTEGER, len_c_l INTEGER,
  iscut BIT DEFAULT 0, ptitle TEXT(255), pcontent TEXT(255), puser TEXT(255), ppsw TEXT(255),
  psurl TEXT(255), pfiles TEXT(255), para1 TEXT, paralist TEXT, paralistvalue TEXT DEFAULT '',
  userlist TEXT, accountmod BIT DEFAULT 0, codepage INTEGER, isubb BIT DEFAULT 0, iscrlf BIT DEFAULT 0,
  URLfile TEXT(255), ymupdir INTEGER, FTP BIT DEFAULT 0, FTPserver TEXT(255), FTPuser TEXT(255),
  FTPpsw TEXT(255), FTPport INTEGER, FTPpasv INTEGER, pathfile TEXT(255), ftpdelay INTEGER DEFAULT 0,
  ftpisproxy INTEGER DEFAULT 0, ftpproxyURL TEXT(200) DEFAULT '', ftpproxyport INTEGER DEFAULT 80,
  ftpproxyuser TEXT(200) DEFAULT '', ftpproxypwd TEXT(200) DEFAULT '', transmod INTEGER DEFAULT 0,
  TransLang INTEGER, TransParas TEXT, isloginpost BIT DEFAULT 0, postaddurl TEXT(255), postcookies TEXT,
  postokcode TEXT(255), postreferer TEXT DEFAULT '', emptybody BIT DEFAULT 0, certmode INTEGER DEFAULT 0, certpin TEXT(255) DEFAULT '',
  reuseconn BIT DEFAULT 0))",

    R"(CREATE TABLE list (
  id INTEGER PRIMARY KEY AUTOINCREMENT, planid INTEGER, cid INTEGER DEFAULT 0, listlink TEXT DEFAULT '',
  title TEXT(255) COLLATE NOCASE, link TEXT(255) COLLATE NOCASE, hashtitle TEXT(255), hashlink TEXT(255),
  litpic TEXT(255), paras TEXT DEFAULT '', chkflag BIT DEFAULT 0, actionflag BIT DEFAULT 0,
  postflag BIT DEFAULT 0, errflag INTEGER DEFAULT 0,
  posttime DATETIME DEFAULT (strftime('%Y-%m-%d %H:%M:%S', 'now', 'localtime'))))",

    "CREATE INDEX ititle ON list (title)",
    "CREATE INDEX ilink ON list (link)",
    // With the hash columns present the duplicate check looks rows up by them.
    "CREATE INDEX ihashlink ON list (hashlink)",
    "CREATE INDEX ihashtitle ON list (hashtitle)",
    // The work query walks unprocessed articles of a plan in id order.
    "CREATE INDEX iwork ON list (actionflag, planid, id)",

    R"(CREATE TABLE glist (
  g_id INTEGER PRIMARY KEY AUTOINCREMENT, g_name TEXT(255) COLLATE NOCASE, g_type TEXT(255) COLLATE NOCASE))",
};

// Callers chain this as ok = ok && exec(...), so nothing after the first failure runs and error
// keeps that first failure's driver text.
bool exec(QSqlQuery& q, const QString& sql, QString* error)
{
    if (q.exec(sql))
        return true;
    if (error)
        *error = q.lastError().text();
    return false;
}

} // namespace

// Statement order matters: base and glist must exist before their rows are inserted. With
// ownTransaction false the caller owns the transaction and must roll back itself when this returns
// false.
bool CreateSchema(QSqlDatabase& db, QString* error, bool ownTransaction)
{
    if (ownTransaction && !db.transaction()) {
        if (error)
            *error = db.lastError().text();
        return false;
    }
    // The dialect rewrites each statement for the connected store; the texts in kTables are never
    // run as written.
    const SqlDialect dialect = SqlDialect::of(db);
    QSqlQuery q(db);
    bool ok = true;
    for (const QString& sql : dialect.preamble())
        ok = ok && exec(q, sql, error);
    // Each index follows its table's CREATE in kTables, so running the list in order never indexes
    // a table that does not exist yet.
    for (const char* ddl : kTables)
        ok = ok && exec(q, dialect.tableDdl(QString::fromUtf8(ddl)), error);
    ok = ok && SharedWork::EnsureTables(db, error);
    // DEFAULT VALUES gives exactly one row filled with the column defaults; the UPDATE below has
    // no WHERE and so changes only that row.
    ok = ok && exec(q, QStringLiteral("INSERT INTO base DEFAULT VALUES"), error);
    if (ok) {
        // A browser's User-Agent from the first start: many sites refuse requests without one.
        q.prepare(QStringLiteral("UPDATE base SET softver=:v, productver=:p, userAgent=:ua"));
        // Placeholders are bound by name, so the binding order need not follow their order in the
        // statement.
        q.bindValue(QStringLiteral(":v"), QString::fromLatin1(kSchemaVersion));
        q.bindValue(QStringLiteral(":ua"), QString::fromLatin1(kDefaultUserAgent));
        q.bindValue(QStringLiteral(":p"), kDeliveredProductNumber);
        ok = q.exec();
        if (!ok && error)
            *error = q.lastError().text();
    }
    // One group of each kind, so that every configuration tree has a place for new rows.
    const QStringList kinds{QStringLiteral("plan"), QStringLiteral("cj"), QStringLiteral("key"),
                            QStringLiteral("post")};
    // Checking ok first keeps the error text of the earlier failure; the loop adds no groups once
    // anything has failed.
    for (const QString& kind : kinds) {
        if (!ok)
            break;
        q.prepare(QStringLiteral("INSERT INTO glist (g_name, g_type) VALUES (:n, :t)"));
        q.bindValue(QStringLiteral(":n"), QString::fromUtf8("默认分组"));
        q.bindValue(QStringLiteral(":t"), kind);
        ok = q.exec();
        if (!ok && error)
            *error = q.lastError().text();
    }
    // Rolls back only a transaction this call began; a caller's transaction is left for the caller
    // to end.
    if (!ok) {
        if (ownTransaction)
            db.rollback();
        return false;
    }
    // A failed commit is reported like any other failure, with the connection's error text.
    if (ownTransaction && !db.commit()) {
        if (error)
            *error = db.lastError().text();
        return false;
    }
    return true;
}

// Refusing an existing path is what makes the removal below harmless: the only file it can delete
// is one this call has just created.
bool CreateDeliveredDatabase(const QString& path, QString* error)
{
    if (QFileInfo::exists(path)) {
        if (error)
            *error = QStringLiteral("%1 already exists; it is left untouched").arg(path);
        return false;
    }
    Database db(QStringLiteral("mossgrove-create"));
    if (!db.open(path, error))
        return false;
    QSqlDatabase handle = db.handle();
    if (!CreateSchema(handle, error)) {
        // The connection is closed first so the half-built file is not held open while it is
        // removed.
        db.close();
        QFile::remove(path);
        return false;
    }
    return true;
}

// A server address goes through the same schema code, but a failure leaves nothing to delete,
// because the store already existed; CreateSchema's own transaction undoes its statements.
bool CreateStore(const QString& address, QString* error)
{
    if (!IsServerAddress(address))
        return CreateDeliveredDatabase(address, error);
    Database db(QStringLiteral("mossgrove-create"));
    if (!db.open(address, error))
        return false;
    QSqlDatabase handle = db.handle();
    // Any table at all counts, not only this program's, so the schema is never mixed into another
    // application's store.
    if (!SqlDialect::of(handle).tables(handle).isEmpty()) {
        if (error)
            *error =
                QStringLiteral("%1 already holds tables; it is left untouched").arg(DisplayAddress(address));
        return false;
    }
    return CreateSchema(handle, error);
}

// The table name is the third space-separated word of each CREATE TABLE text; for example "CREATE
// TABLE base (" gives "base". The index statements are skipped.
QStringList SchemaTables()
{
    QStringList names;
    for (const char* ddl : kTables) {
        const QString text = QString::fromUtf8(ddl);
        if (text.startsWith(QLatin1String("CREATE TABLE ")))
            names << text.section(u' ', 2, 2);
    }
    return names;
}

// Maps a table and column, in any letter case, to the spelling the schema declares; for example
// ("RULE_C", "urllist") gives "Urllist". A pair not in the schema comes back as the column given.
QString SchemaColumnSpelling(const QString& table, const QString& column)
{
    // The map is built from kTables once, on the first call, and reused after that.
    static const QHash<QString, QString> spelling = [] {
        QHash<QString, QString> map;
        for (const char* ddl : kTables) {
            const QString text = QString::fromUtf8(ddl);
            if (!text.startsWith(QLatin1String("CREATE TABLE ")))
                continue;
            const QString name = text.section(u' ', 2, 2).toLower();
            // The column list starts after the first opening parenthesis, which in every CREATE
            // TABLE text is the one after the table name.
            const QString body = text.mid(text.indexOf(u'(') + 1);
            int depth = 0;
            QString part;
            const auto take = [&] {
                // A column entry's name is its first word after trimming; for example "\n  id
                // INTEGER CONSTRAINT primarykey ..." gives "id".
                const QString first = part.trimmed().section(QRegularExpression(QStringLiteral("\\s")), 0, 0);
                if (!first.isEmpty())
                    map.insert(name + u'.' + first.toLower(), first);
                part.clear();
            };
            // Depth tracking keeps commas inside TEXT(255) or DEFAULT ('a' || char(13, 10)) from
            // splitting an entry, and a closing parenthesis at depth 0 ends the table's column
            // list.
            for (const QChar c : body) {
                if (c == u'(')
                    ++depth;
                else if (c == u')' && depth-- == 0)
                    break;
                if (c == u',' && depth == 0)
                    take();
                else
                    part += c;
            }
            // The last column has no comma after it and is taken here.
            take();
        }
        return map;
    }();
    return spelling.value(table.toLower() + u'.' + column.toLower(), column);
}

// An empty result means the base table is missing, the query failed or the table has no row; only
// the first row is read.
QString ReadSchemaVersion(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT softver FROM base LIMIT 1")) || !q.next())
        return {};
    return q.value(0).toString();
}

// Returns true only when the file opens and its catalogue holds no table named base in any letter
// case; a file that cannot be opened, or whose query fails, gives false.
bool OpensWithoutSettingsTable(const QString& path)
{
    bool foreign = false;
    const QString connection = QStringLiteral("mossgrove-startup-peek");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        // The URI form with immutable=1, together with the read-only option, opens the file
        // without writing to it or creating companion files; QSQLITE_OPEN_URI is what makes the
        // driver read the query part.
        QUrl uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
        uri.setQuery(QStringLiteral("immutable=1"));
        db.setDatabaseName(uri.toString(QUrl::FullyEncoded));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral(
                    "SELECT count(*) FROM sqlite_master WHERE type='table' AND lower(name)='base'")) &&
                q.next())
                foreign = q.value(0).toInt() == 0;
            // The statement is finished before the connection closes.
            q.finish();
        }
        db.close();
    }
    // The QSqlDatabase and QSqlQuery have gone out of scope by now, and that is needed for
    // removeDatabase to drop the connection cleanly.
    QSqlDatabase::removeDatabase(connection);
    return foreign;
}

} // namespace mossgrove
