#include "support/testdb.h"

#include "storage/schema.h"

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <gtest/gtest.h>

namespace mossgrove::test {

namespace {
int g_connection = 0;
}

TestFolder::TestFolder() : m_db(QStringLiteral("test-%1").arg(++g_connection))
{
    QString error;
    if (!CreateDeliveredDatabase(dbPath(), &error))
        ADD_FAILURE() << "creating the test database: " << error.toStdString();
    if (!m_db.open(dbPath(), &error))
        ADD_FAILURE() << "opening the test database: " << error.toStdString();
    // Tests throw the folder away; waiting for the disk on every insert only slows them.
    exec(QStringLiteral("PRAGMA synchronous=OFF"));
}

QString TestFolder::dbPath() const
{
    return QDir(m_dir.path()).filePath(QStringLiteral("mv.mdb"));
}

int TestFolder::insert(const QString& table, const QVariantMap& values)
{
    QStringList names;
    QStringList params;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        names << it.key();
        params << u':' + it.key();
    }
    QSqlQuery q(db());
    const QString sql = names.isEmpty()
                            ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table)
                            : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, names.join(u','), params.join(u','));
    q.prepare(sql);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        q.bindValue(u':' + it.key(), it.value());
    if (!q.exec()) {
        ADD_FAILURE() << "insert into " << table.toStdString() << ": " << q.lastError().text().toStdString();
        return -1;
    }
    return q.lastInsertId().toInt();
}

void TestFolder::exec(const QString& sql)
{
    QSqlQuery q(db());
    if (!q.exec(sql))
        ADD_FAILURE() << sql.toStdString() << ": " << q.lastError().text().toStdString();
}

} // namespace mossgrove::test
