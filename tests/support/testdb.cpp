/*
 * Sets up and removes the per-test store behind TestFolder and gives tests raw SQL helpers on its
 * connection. The constructor picks the store once: a schema of its own on the shared PostgreSQL
 * server when the run asks for it and a server exists, otherwise a delivered database file in the
 * temporary folder. onServer() later tells the two apart by whether a schema name was set, and the
 * helpers branch on it to speak each store's SQL. Setup errors are reported with ADD_FAILURE and
 * do not stop construction, so a test carries on with whatever store resulted.
 */
#include "support/testdb.h"

#include "storage/dialect.h"
#include "storage/inifile.h"
#include "storage/schema.h"
#include "storage/settings.h"
#include "support/pgserver.h"

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <gtest/gtest.h>
#include <unistd.h>

namespace mossgrove::test {

namespace {
// Counts the folders made in this process; each takes the next number for its connection name and
// schema, so two folders alive at once never share either.
int g_connection = 0;
}

TestFolder::TestFolder() : m_db(QStringLiteral("test-%1").arg(++g_connection))
{
    QString error;
    if (PostgresServer* server = UseServerStore() ? PostgresServer::Shared() : nullptr) {
        // The process id and the counter together keep names apart between test processes sharing
        // one server, e.g. t4242_3 for the third folder of process 4242.
        m_schema = QStringLiteral("t%1_%2").arg(::getpid()).arg(g_connection);
        if (!server->createSchema(m_schema))
            ADD_FAILURE() << "creating the test schema: " << server->problem().toStdString();
        m_url = server->url(QStringLiteral("mossgrove"), m_schema);
        // The URL goes into the folder's ini file under database/url, so the folder names the
        // server schema as its store.
        IniFile ini(QDir(m_dir.path()).filePath(QString::fromLatin1(kIniFileName)));
        if (!ini.writeString(QStringLiteral("database"), QStringLiteral("url"), m_url, &error))
            ADD_FAILURE() << "naming the store: " << error.toStdString();
        if (!m_db.open(m_url, &error))
            ADD_FAILURE() << "opening the test database: " << error.toStdString();
        QSqlDatabase h = m_db.handle();
        if (!CreateSchema(h, &error))
            ADD_FAILURE() << "creating the test tables: " << error.toStdString();
        return;
    }
    if (!CreateDeliveredDatabase(dbPath(), &error))
        ADD_FAILURE() << "creating the test database: " << error.toStdString();
    if (!m_db.open(dbPath(), &error))
        ADD_FAILURE() << "opening the test database: " << error.toStdString();
    // Tests throw the folder away; waiting for the disk on every insert only slows them.
    exec(QStringLiteral("PRAGMA synchronous=OFF"));
}

TestFolder::~TestFolder()
{
    // The schema is dropped only for server folders; a file store goes with the temporary folder
    // when m_dir is destroyed after this body.
    m_db.close();
    if (PostgresServer* server = onServer() ? PostgresServer::Shared() : nullptr)
        server->dropSchema(m_schema);
}

QString TestFolder::dbPath() const
{
    if (onServer())
        return m_url;
    return QDir(m_dir.path()).filePath(QStringLiteral("mv.mdb"));
}

// Placeholders follow the map keys, so columns come in QVariantMap's sorted key order and each
// value is bound to :column. Example: {title: "a", link: "b"} gives INSERT INTO list (link,title)
// VALUES (:link,:title); an empty map uses DEFAULT VALUES. Returns -1 on failure, else the id the
// dialect reports for this insert.
int TestFolder::insert(const QString& table, const QVariantMap& values)
{
    QStringList names;
    QStringList params;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        names << it.key();
        params << u':' + it.key();
    }
    QSqlQuery q(db());
    const QString sql = names.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table)
                                        : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                              .arg(table, names.join(u','), params.join(u','));
    q.prepare(sql);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        q.bindValue(u':' + it.key(), it.value());
    if (!q.exec()) {
        ADD_FAILURE() << "insert into " << table.toStdString() << ": " << q.lastError().text().toStdString();
        return -1;
    }
    return SqlDialect::of(db()).insertedId(db(), q).toInt();
}

void TestFolder::exec(const QString& sql)
{
    QSqlQuery q(db());
    if (!q.exec(sql))
        ADD_FAILURE() << sql.toStdString() << ": " << q.lastError().text().toStdString();
}

} // namespace mossgrove::test

namespace mossgrove::test {

void TestFolder::setReadOnly(bool readOnly)
{
    if (onServer())
        exec(QStringLiteral("SET default_transaction_read_only=%1").arg(readOnly ? u"on" : u"off"));
    else
        exec(QStringLiteral("PRAGMA query_only=%1").arg(readOnly ? 1 : 0));
}

// SQLite puts the condition on the trigger itself; PostgreSQL needs a trigger function first and
// then a row trigger that calls it. Both abort the insert with message as the error text.
void TestFolder::refuseListInserts(const QString& linkPattern, const QString& message)
{
    // Test-only text of the test's own making, so it goes into the statement as it is.
    if (!onServer()) {
        exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON list WHEN NEW.link LIKE '%1' "
                            "BEGIN SELECT RAISE(ABORT, '%2'); END")
                 .arg(linkPattern, message));
        return;
    }
    exec(QStringLiteral("CREATE FUNCTION refuse_list() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                        "IF NEW.link LIKE '%1' THEN RAISE EXCEPTION '%2'; END IF; RETURN NEW; END $$")
             .arg(linkPattern, message));
    exec(QStringLiteral(
        "CREATE TRIGGER refuse BEFORE INSERT ON list FOR EACH ROW EXECUTE FUNCTION refuse_list()"));
}

} // namespace mossgrove::test
