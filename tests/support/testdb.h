#pragma once

#include "storage/database.h"

#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QVariantMap>

namespace mossgrove::test {

// A program folder in a temporary directory holding a fresh delivered database,
// opened on a connection of its own.
class TestFolder
{
public:
    TestFolder();
    QString path() const { return m_dir.path(); }
    QString dbPath() const;
    QSqlDatabase db() const { return m_db.handle(); }

    // Inserts a row (column → value) and returns its id.
    int insert(const QString& table, const QVariantMap& values);
    void exec(const QString& sql);

private:
    QTemporaryDir m_dir;
    Database m_db;
};

} // namespace mossgrove::test
