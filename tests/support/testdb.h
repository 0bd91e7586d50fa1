#pragma once

#include "storage/database.h"

#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QVariantMap>

namespace mossgrove::test {

// A program folder in a temporary directory holding a fresh delivered database,
// opened on a connection of its own. When the run uses the PostgreSQL test server
// (MOSSGROVE_TEST_STORE=postgresql), the database is a fresh schema there instead, and
// the folder's Mossgrove.ini names it as the store.
class TestFolder
{
public:
    TestFolder();
    ~TestFolder();
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;
    QString path() const { return m_dir.path(); }
    // The store's address: the path of mv.mdb, or the server URL.
    QString dbPath() const;
    bool onServer() const { return !m_schema.isEmpty(); }
    QSqlDatabase db() const { return m_db.handle(); }

    // Inserts a row (column → value) and returns its id.
    int insert(const QString& table, const QVariantMap& values);
    void exec(const QString& sql);
    // Makes every later write of the test's connection fail, or work again.
    void setReadOnly(bool readOnly);
    // Makes inserts into list whose link matches the LIKE pattern fail with the message.
    void refuseListInserts(const QString& linkPattern, const QString& message);

private:
    QTemporaryDir m_dir;
    QString m_schema;
    QString m_url;
    Database m_db;
};

} // namespace mossgrove::test
