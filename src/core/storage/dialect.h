#pragma once

#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

namespace mossgrove {

// The differences between the two stores the program runs on, kept in one place: the
// SQLite file in the program folder and a shared PostgreSQL server. Statements are
// written once, in the SQL both understand; what cannot be is asked of this class.
//
// How the differences are settled:
// - Text the program looks rows up by ignores letter case: SQLite columns are COLLATE
//   NOCASE, PostgreSQL ones citext, so plain `=`, ORDER BY and indexes behave alike.
// - Yes/no values are integers 1/0 on both (PostgreSQL: the domain yesno over smallint,
//   which keeps the column recognisable as yes/no).
// - Ids are auto-increment columns; the id of a new row comes from insertedId().
// - Date-times are the text form kDateTimeFormat on both; no date arithmetic in SQL.
// - LIMIT, DELETE FROM, coalesce, lower, substr, || are common to both.
class SqlDialect
{
public:
    enum class Engine
    {
        SQLite,
        PostgreSQL
    };

    explicit SqlDialect(Engine engine) : m_engine(engine) {}
    static SqlDialect of(const QSqlDatabase& db);

    Engine engine() const { return m_engine; }
    bool isServer() const { return m_engine == Engine::PostgreSQL; }

    // A table definition written for SQLite, in this store's own terms.
    QString tableDdl(const QString& sqliteDdl) const;
    // A Jet/SQLite column type as an added column of this store declares it.
    QString columnType(const QString& sqliteType) const;
    // Statements run once on a new, empty store before its tables are created.
    QStringList preamble() const;

    // A table or column name quoted, as the store knows it.
    QString quotedName(const QString& name) const;

    // "position of needle in haystack, 1-based, 0 when absent", for literal search.
    QString containsExpression(const QString& haystack, const QString& needle) const;

    // The id the last INSERT on this connection gave its row.
    QVariant insertedId(const QSqlDatabase& db, const QSqlQuery& insert) const;

    // The tables of the store, and the columns of one with their declared types as the
    // SQLite schema names them (BIT for yes/no columns), in table order.
    QStringList tables(const QSqlDatabase& db) const;
    QList<QPair<QString, QString>> columns(const QSqlDatabase& db, const QString& table) const;

    // After rows were written with explicit ids, the next new row must still get a fresh one.
    bool resetIdSequence(const QSqlDatabase& db, const QString& table, const QString& idColumn,
                         QString* error) const;

private:
    Engine m_engine;
};

} // namespace mossgrove
