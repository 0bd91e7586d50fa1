#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace mossgrove {

// Column positions of one statement's rows, looked up by name once. Names are the
// callers' string literals and are keyed by address: a literal's address never changes,
// and a name met at two addresses is simply looked up twice.
class ColumnIndex
{
public:
    // Forgets the positions (the statement was prepared again: its columns may differ).
    void reset();
    // Notes the columns' names from a row of Qt's result layer, once after each reset:
    // asking that layer for a row's description costs more than reading the row.
    void learnNames(const QSqlRecord& row);
    bool knowsNames() const { return !m_names.isEmpty(); }
    // The position of a noted name, ignoring letter case as QSqlRecord does; -1 if none.
    int namePosition(const char* column) const;
    // The column's position, from `find` the first time; -1 when there is no such column.
    template <typename Find> int of(const char* column, Find find)
    {
        const size_t n = m_positions.size();
        for (size_t k = 0; k < n; ++k) {
            const size_t at = (m_next + k) % n;
            if (m_positions[at].first == column) {
                m_next = at + 1 == n ? 0 : at + 1;
                return m_positions[at].second;
            }
        }
        const int position = find(column);
        m_positions.emplace_back(column, position);
        m_next = 0;
        return position;
    }

private:
    QStringList m_names;
    std::vector<std::pair<const char*, int>> m_positions;
    size_t m_next = 0; // rows are read in the same order every time: try this one first
};

// Whether statements on this connection run on its SQLite handle directly (an SQLite
// store whose Qt driver uses the SQLite linked into the program); else Qt's way.
bool ReadsSqliteDirectly(const QSqlDatabase& db);

struct KeptStatement;

// One row read by column name. A row of a KeptQuery is read from the statement itself and
// is valid until the query moves on or ends.
class RowValues
{
public:
    explicit RowValues(QSqlRecord record) : m_record(std::move(record)) {}
    explicit RowValues(KeptStatement& statement) : m_statement(&statement) {}
    QVariant value(const char* column) const;
    QVariant at(int position) const;

private:
    QSqlRecord m_record;
    KeptStatement* m_statement = nullptr;
};

// A statement prepared once per connection and kept with it (mostly reads; also the
// per-article UPDATEs, which cost more to prepare than to run): parsing and
// planning a "SELECT * FROM" a table of fifty columns cost more than reading its row, and
// on an SQLite store the row is read straight from SQLite, without Qt's result layer,
// which describes every column afresh on every execution. Every use still runs the
// statement, so it reads what the table holds now; the row is released when the
// KeptQuery goes (an SQLite statement left on a row would hold its read transaction open
// and keep the connection on an old snapshot).
// The statements live with the connection's driver and go with the connection
// (Database::close drops them first). A statement already in use further up the stack, or
// a connection of another thread, gets a fresh statement kept for this use only.
class KeptQuery
{
public:
    // A read that fails on a kept statement is tried once more on a fresh one. A write
    // runs once: its caller decides what a failure means (a second attempt would wait
    // for a busy store again). SQLite prepares a kept statement again by itself after a
    // schema change, and a connection made again drops its statements.
    enum class Use
    {
        Read,
        Write
    };

    KeptQuery(const QSqlDatabase& db, const QString& sql, Use use = Use::Read);
    ~KeptQuery();
    KeptQuery(const KeptQuery&) = delete;
    KeptQuery& operator=(const KeptQuery&) = delete;

    // Binds the values to the placeholders in order and runs the statement. A kept
    // statement that fails (the connection was closed and opened again, a server dropped
    // it after the table changed) is prepared afresh once. False with errorText() when
    // the statement cannot be prepared or run.
    bool exec(const QVariantList& values = {});
    QString errorText() const { return m_error; }
    // After exec of a write: the rows it changed.
    int numRowsAffected() const;
    // After exec: moves to the next row.
    bool next();
    // The current row.
    RowValues row();

private:
    bool prepare();
    bool run(const QVariantList& values);

    QSqlDatabase m_db;
    QString m_sql;
    KeptStatement* m_entry = nullptr;     // the kept statement, or m_own
    std::unique_ptr<KeptStatement> m_own; // a fresh statement for this use only
    Use m_use;
    QString m_error;
};

// A statement for a loop of many runs (the list stage's look-up and insert), with the
// part of QSqlQuery's interface such a loop uses. On an SQLite store it runs on the
// connection's own SQLite handle, inside the connection's transaction, without Qt's
// result layer: that layer describes every column and converts every bound text on every
// run, which cost as much as a fifth of storing an entry. Elsewhere it is a QSqlQuery.
// Texts are bound as UTF-8, a null QString as NULL, as Qt binds them.
class SqlStatement
{
public:
    explicit SqlStatement(const QSqlDatabase& db);
    ~SqlStatement();
    SqlStatement(const SqlStatement&) = delete;
    SqlStatement& operator=(const SqlStatement&) = delete;

    bool prepare(const QString& sql);
    // By placeholder name (":link"); the value stays bound until it is bound again.
    void bindValue(const QString& placeholder, const QVariant& value);
    bool exec();
    bool next();
    QVariant value(int position) const;
    // Releases the current result (an SQLite read transaction).
    void finish();
    QSqlError lastError() const;

private:
    struct Native;
    std::unique_ptr<Native> m_native;
    std::unique_ptr<QSqlQuery> m_query;
};

// Drops the statements kept for this connection (before it closes).
void DropKeptQueries(const QSqlDatabase& db);

// A number noted with the connection, such as one of its settings read once: it goes with
// the connection's kept statements (when the connection closes) and is not found on a
// connection opened again. Only on a connection whose statements are kept here (one of
// this thread): elsewhere nothing is noted and nothing found.
std::optional<int> NotedNumber(const QSqlDatabase& db, const char* name);
void NoteNumber(const QSqlDatabase& db, const char* name, int value);

// Runs one statement on the connection's SQLite handle, parsed afresh every time, without
// Qt's result layer: for a PRAGMA that sets something, which acts when it is parsed and
// so cannot be kept. False when it fails, or when the connection is not read directly
// (the caller then takes Qt's way).
bool ExecDirectly(const QSqlDatabase& db, const char* sql);

} // namespace mossgrove
