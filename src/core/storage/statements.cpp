#include "storage/statements.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <sqlite3.h>
#include <string>
#include <unordered_map>

namespace mossgrove {

// One statement: an SQLite statement of the connection's own handle when the store is an
// SQLite file (Debian's Qt driver links the same system SQLite), else a Qt query.
struct KeptStatement
{
    ~KeptStatement() { finalize(); }
    void finalize()
    {
        if (native)
            sqlite3_finalize(native);
        native = nullptr;
        nativeDb = nullptr;
        prepared = false;
    }

    std::optional<QSqlQuery> query;
    sqlite3_stmt* native = nullptr;
    sqlite3* nativeDb = nullptr;
    int firstStep = SQLITE_DONE; // exec takes the first step; next() hands it over
    bool firstStepTaken = false;
    int reprepares = 0; // SQLite's re-prepare count when the positions were taken
    ColumnIndex columns;
    bool prepared = false;
    bool busy = false;
};

namespace {

const QString kStoreName = QStringLiteral("mossgrove-kept-statements");
// The program's statements are a fixed set of texts; a caller building texts on the fly
// would otherwise grow the store without end.
constexpr size_t kMaxKept = 64;

// Whether Qt's driver runs on the SQLite linked here, asked once through the driver
// itself: a driver carrying an SQLite of its own would hand out a handle this library
// must not touch, and then every statement takes Qt's way.
bool driverSharesOurSqlite(const QSqlDatabase& db)
{
    static const bool shared = [&db] {
        QSqlQuery q(db);
        return q.exec(QStringLiteral("SELECT sqlite_source_id()")) && q.next() &&
               q.value(0).toString() == QLatin1String(sqlite3_sourceid());
    }();
    return shared;
}

sqlite3* nativeHandle(const QSqlDatabase& db)
{
    const QSqlDriver* driver = db.driver();
    if (!driver || !driver->isOpen())
        return nullptr;
    const QVariant handle = driver->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0 || !driverSharesOurSqlite(db))
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

} // namespace

bool ReadsSqliteDirectly(const QSqlDatabase& db)
{
    return nativeHandle(db) != nullptr;
}

namespace {

// The kept statements of one connection: a child of its driver, so they go with the
// connection even when it was not closed through Database.
class Store : public QObject
{
public:
    explicit Store(QObject* driver) : QObject(driver) { setObjectName(kStoreName); }
    // Qt closes an SQLite handle with sqlite3_close, which refuses while a statement of
    // ours is open and leaves the handle to us. Gone through Database::close, nothing is
    // left open; gone with a driver that was closed some other way, the handles our
    // statements still hold are closed here once they are finalized.
    ~Store() override
    {
        if (!m_dropped) {
            std::set<sqlite3*> handles;
            for (const auto& [sql, statement] : statements) {
                if (statement->nativeDb)
                    handles.insert(statement->nativeDb);
            }
            for (sqlite3* handle : handles)
                retire(handle);
        }
    }
    // Finalizes the statements on a handle Qt has let go of, and closes it.
    void retire(sqlite3* handle)
    {
        for (const auto& [sql, statement] : statements) {
            if (statement->nativeDb == handle)
                statement->finalize();
        }
        sqlite3_close(handle);
    }
    void drop()
    {
        for (const auto& [sql, statement] : statements) {
            statement->finalize();
            statement->query.reset();
        }
        m_dropped = true;
    }

    std::unordered_map<QString, std::unique_ptr<KeptStatement>> statements;
    // Numbers noted with the connection, with the handle they were noted on.
    std::unordered_map<std::string, std::pair<int, void*>> numbers;

private:
    bool m_dropped = false;
};

Store* storeOf(const QSqlDatabase& db, bool create)
{
    QSqlDriver* driver = db.driver();
    // A QObject cannot take children from another thread; such a caller prepares afresh.
    if (!driver || driver->thread() != QThread::currentThread())
        return nullptr;
    if (auto* found = driver->findChild<QObject*>(kStoreName, Qt::FindDirectChildrenOnly))
        return static_cast<Store*>(found);
    return create ? new Store(driver) : nullptr;
}

// Whether the bytes are UTF-8 that Qt's decoder and SQLite's turn into the same UTF-16:
// well-formed (no overlong form, no surrogate, nothing past U+10FFFF, nothing cut off),
// without a byte order mark or a noncharacter, which decoders treat each their own way.
bool isPlainUtf8(const unsigned char* p, int n)
{
    int i = 0;
    while (i < n) {
        // Runs of ASCII, most of a row's text, eight bytes at a time.
        for (std::uint64_t eight = 0; n - i >= 8; i += 8) {
            std::memcpy(&eight, p + i, 8);
            if (eight & 0x8080808080808080u)
                break;
        }
        if (i >= n)
            break;
        const unsigned c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int length = 0;
        if (c >= 0xC2 && c <= 0xDF)
            length = 2;
        else if (c >= 0xE0 && c <= 0xEF)
            length = 3;
        else if (c >= 0xF0 && c <= 0xF4)
            length = 4;
        else
            return false;
        if (n - i < length)
            return false;
        char32_t point = c & (0xFFu >> (length + 1));
        for (int k = 1; k < length; ++k) {
            const unsigned d = p[i + k];
            if ((d & 0xC0) != 0x80)
                return false;
            point = (point << 6) | (d & 0x3F);
        }
        if ((length == 3 && (point < 0x800 || (point >= 0xD800 && point <= 0xDFFF))) ||
            (length == 4 && (point < 0x10000 || point > 0x10FFFF)) || point == 0xFEFF ||
            (point >= 0xFDD0 && point <= 0xFDEF) || (point & 0xFFFE) == 0xFFFE)
            return false;
        i += length;
    }
    return true;
}

QVariant nativeValue(sqlite3_stmt* s, int i)
{
    switch (sqlite3_column_type(s, i)) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(s, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(s, i));
    case SQLITE_TEXT: {
        // The row holds UTF-8: a plain text is decoded by Qt straight from SQLite's bytes,
        // without SQLite making (and allocating) a UTF-16 copy first. Any other text,
        // and an empty one, is converted by SQLite, as before.
        const auto* bytes = sqlite3_column_text(s, i);
        const int size = sqlite3_column_bytes(s, i);
        if (bytes && size > 0 && isPlainUtf8(bytes, size))
            return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(bytes), size));
        const auto* text = static_cast<const QChar*>(sqlite3_column_text16(s, i));
        return QVariant(QString(text, sqlite3_column_bytes16(s, i) / qsizetype(sizeof(QChar))));
    }
    case SQLITE_BLOB: {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(s, i));
        return QVariant(QByteArray(data, sqlite3_column_bytes(s, i)));
    }
    default:
        return QVariant();
    }
}

int bindNative(sqlite3_stmt* s, int i, const QVariant& v)
{
    if (v.isNull())
        return sqlite3_bind_null(s, i);
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::Bool:
        return sqlite3_bind_int64(s, i, v.toLongLong());
    case QMetaType::Double:
        return sqlite3_bind_double(s, i, v.toDouble());
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        return sqlite3_bind_blob(s, i, b.constData(), int(b.size()), SQLITE_TRANSIENT);
    }
    default: {
        const QString t = v.toString();
        return sqlite3_bind_text16(s, i, t.utf16(), int(t.size() * sizeof(QChar)), SQLITE_TRANSIENT);
    }
    }
}

} // namespace

void ColumnIndex::reset()
{
    m_names.clear();
    m_positions.clear();
    m_next = 0;
}

void ColumnIndex::learnNames(const QSqlRecord& row)
{
    m_names.clear();
    for (int i = 0; i < row.count(); ++i)
        m_names.append(row.fieldName(i));
}

int ColumnIndex::namePosition(const char* column) const
{
    const QLatin1String name(column);
    for (qsizetype i = 0; i < m_names.size(); ++i) {
        if (m_names.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

QVariant RowValues::value(const char* column) const
{
    if (!m_statement)
        return m_record.value(QLatin1String(column));
    KeptStatement& s = *m_statement;
    int at = -1;
    if (s.native) {
        at = s.columns.of(column, [&s](const char* name) {
            const int n = sqlite3_column_count(s.native);
            for (int i = 0; i < n; ++i) {
                if (const char* c = sqlite3_column_name(s.native, i); c && sqlite3_stricmp(c, name) == 0)
                    return i;
            }
            return -1;
        });
    } else {
        at = s.columns.of(column, [&s](const char* name) { return s.columns.namePosition(name); });
    }
    return at < 0 ? QVariant() : this->at(at);
}

QVariant RowValues::at(int position) const
{
    if (!m_statement)
        return m_record.value(position);
    if (m_statement->native)
        return position < sqlite3_data_count(m_statement->native) ? nativeValue(m_statement->native, position)
                                                                  : QVariant();
    return m_statement->query->value(position);
}

KeptQuery::KeptQuery(const QSqlDatabase& db, const QString& sql, Use use) : m_db(db), m_sql(sql), m_use(use)
{
    if (Store* store = storeOf(db, true)) {
        auto found = store->statements.find(sql);
        if (found == store->statements.end() && store->statements.size() < kMaxKept)
            found = store->statements.emplace(sql, std::make_unique<KeptStatement>()).first;
        if (found != store->statements.end() && !found->second->busy) {
            m_entry = found->second.get();
            // The connection was closed behind Database's back and opened again: Qt could
            // not close the old handle while our statements were open.
            if (m_entry->nativeDb && m_entry->nativeDb != nativeHandle(db))
                store->retire(m_entry->nativeDb);
        }
    }
    if (!m_entry) {
        m_own = std::make_unique<KeptStatement>();
        m_entry = m_own.get();
    }
    m_entry->busy = true;
}

KeptQuery::~KeptQuery()
{
    if (m_entry->native)
        sqlite3_reset(m_entry->native);
    else if (m_entry->query)
        m_entry->query->finish();
    m_entry->busy = false;
}

bool KeptQuery::prepare()
{
    KeptStatement& e = *m_entry;
    e.finalize();
    e.query.reset();
    e.columns.reset();
    if (sqlite3* handle = nativeHandle(m_db)) {
        const QByteArray text = m_sql.toUtf8();
        const int rc = sqlite3_prepare_v3(handle, text.constData(), int(text.size()),
                                          SQLITE_PREPARE_PERSISTENT, &e.native, nullptr);
        if (rc != SQLITE_OK) {
            m_error = QString::fromUtf8(sqlite3_errmsg(handle));
            e.finalize();
            return false;
        }
        e.nativeDb = handle;
        e.reprepares = sqlite3_stmt_status(e.native, SQLITE_STMTSTATUS_REPREPARE, 0);
        e.prepared = true;
        return true;
    }
    e.query.emplace(m_db);
    e.query->setForwardOnly(true);
    e.prepared = e.query->prepare(m_sql);
    if (!e.prepared)
        m_error = e.query->lastError().text();
    return e.prepared;
}

bool KeptQuery::run(const QVariantList& values)
{
    KeptStatement& e = *m_entry;
    if (e.native) {
        sqlite3_reset(e.native);
        sqlite3_clear_bindings(e.native);
        for (qsizetype i = 0; i < values.size(); ++i) {
            if (bindNative(e.native, int(i) + 1, values.at(i)) != SQLITE_OK) {
                m_error = QString::fromUtf8(sqlite3_errmsg(e.nativeDb));
                return false;
            }
        }
        e.firstStep = sqlite3_step(e.native);
        e.firstStepTaken = false;
        if (e.firstStep != SQLITE_ROW && e.firstStep != SQLITE_DONE) {
            m_error = QString::fromUtf8(sqlite3_errmsg(e.nativeDb));
            sqlite3_reset(e.native);
            return false;
        }
        // SQLite prepares a statement again by itself when the schema changed; the
        // columns may have moved with it.
        const int reprepares = sqlite3_stmt_status(e.native, SQLITE_STMTSTATUS_REPREPARE, 0);
        if (reprepares != e.reprepares) {
            e.reprepares = reprepares;
            e.columns.reset();
        }
        return true;
    }
    QSqlQuery& q = *e.query;
    for (qsizetype i = 0; i < values.size(); ++i)
        q.bindValue(int(i), values.at(i));
    if (q.exec())
        return true;
    m_error = q.lastError().text();
    return false;
}

bool KeptQuery::exec(const QVariantList& values)
{
    m_error.clear();
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool fresh = !m_entry->prepared;
        if (fresh && !prepare())
            return false;
        if (run(values))
            return true;
        if (fresh || m_use == Use::Write)
            return false;
        m_entry->prepared = false; // a kept statement that fails is prepared afresh once
    }
    return false;
}

bool KeptQuery::next()
{
    KeptStatement& e = *m_entry;
    if (e.native) {
        if (!e.firstStepTaken) {
            e.firstStepTaken = true;
            return e.firstStep == SQLITE_ROW;
        }
        return sqlite3_step(e.native) == SQLITE_ROW;
    }
    return e.query && e.query->next();
}

int KeptQuery::numRowsAffected() const
{
    if (m_entry->native)
        return sqlite3_changes(m_entry->nativeDb);
    return m_entry->query ? m_entry->query->numRowsAffected() : -1;
}

RowValues KeptQuery::row()
{
    // A kept statement's columns change only with the table's, and then the server refuses
    // to run it ("cached plan must not change result type"): it is prepared again, which
    // forgets the names.
    if (m_entry->query && !m_entry->native && !m_entry->columns.knowsNames())
        m_entry->columns.learnNames(m_entry->query->record());
    return RowValues(*m_entry);
}

struct SqlStatement::Native
{
    sqlite3* db = nullptr;
    sqlite3_stmt* stmt = nullptr;
    // Placeholder names as the caller spells them, with their SQLite parameter numbers.
    std::vector<std::pair<QString, int>> names;
    // The UTF-8 of each bound text, kept until it is bound again, so SQLite need not copy it.
    std::vector<QByteArray> texts;
    int firstStep = SQLITE_DONE;
    bool firstStepTaken = true;
    bool onRow = false; // stepped to a row and not reset: takes no new values
    int error = SQLITE_OK;
    QString errorText;

    ~Native()
    {
        if (stmt)
            sqlite3_finalize(stmt);
    }
    void reset()
    {
        sqlite3_reset(stmt);
        onRow = false;
    }
    void fail(const char* driverText)
    {
        error = sqlite3_extended_errcode(db);
        errorText = QString::fromUtf8(sqlite3_errmsg(db));
        driver = QString::fromLatin1(driverText);
    }
    QString driver;
};

SqlStatement::SqlStatement(const QSqlDatabase& db)
{
    if (sqlite3* handle = nativeHandle(db)) {
        m_native = std::make_unique<Native>();
        m_native->db = handle;
    } else {
        m_query = std::make_unique<QSqlQuery>(db);
    }
}

SqlStatement::~SqlStatement() = default;

bool SqlStatement::prepare(const QString& sql)
{
    if (m_query)
        return m_query->prepare(sql);
    Native& n = *m_native;
    if (n.stmt)
        sqlite3_finalize(n.stmt);
    n.stmt = nullptr;
    n.names.clear();
    n.error = SQLITE_OK;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v3(n.db, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT, &n.stmt,
                           nullptr) != SQLITE_OK ||
        !n.stmt) {
        n.fail("Unable to execute statement");
        if (n.stmt)
            sqlite3_finalize(n.stmt);
        n.stmt = nullptr;
        return false;
    }
    n.texts.assign(size_t(sqlite3_bind_parameter_count(n.stmt)) + 1, QByteArray());
    return true;
}

void SqlStatement::bindValue(const QString& placeholder, const QVariant& value)
{
    if (m_query) {
        m_query->bindValue(placeholder, value);
        return;
    }
    Native& n = *m_native;
    if (!n.stmt)
        return;
    int index = 0;
    for (const auto& [name, number] : n.names) {
        if (name == placeholder) {
            index = number;
            break;
        }
    }
    if (index == 0) {
        index = sqlite3_bind_parameter_index(n.stmt, placeholder.toUtf8().constData());
        if (index == 0)
            return;
        n.names.emplace_back(placeholder, index);
    }
    if (n.onRow)
        n.reset();
    const int type = value.typeId();
    if (value.isNull() ||
        (type == QMetaType::QString && static_cast<const QString*>(value.constData())->isNull())) {
        sqlite3_bind_null(n.stmt, index);
    } else if (type == QMetaType::QString) {
        QByteArray& text = n.texts[size_t(index)];
        text = static_cast<const QString*>(value.constData())->toUtf8();
        sqlite3_bind_text(n.stmt, index, text.constData(), int(text.size()), SQLITE_STATIC);
    } else {
        bindNative(n.stmt, index, value);
    }
}

bool SqlStatement::exec()
{
    if (m_query)
        return m_query->exec();
    Native& n = *m_native;
    n.error = SQLITE_OK;
    if (!n.stmt) {
        n.error = SQLITE_MISUSE;
        n.errorText = QStringLiteral("statement not prepared");
        n.driver.clear();
        return false;
    }
    if (n.onRow)
        n.reset();
    n.firstStep = sqlite3_step(n.stmt);
    n.firstStepTaken = false;
    if (n.firstStep == SQLITE_ROW) {
        n.onRow = true;
        return true;
    }
    if (n.firstStep != SQLITE_DONE)
        n.fail("Unable to fetch row");
    // Done with: the statement must not count as running when the transaction ends.
    n.reset();
    return n.firstStep == SQLITE_DONE;
}

bool SqlStatement::next()
{
    if (m_query)
        return m_query->next();
    Native& n = *m_native;
    if (!n.stmt)
        return false;
    if (!n.firstStepTaken) {
        n.firstStepTaken = true;
        return n.firstStep == SQLITE_ROW;
    }
    if (!n.onRow)
        return false;
    const int rc = sqlite3_step(n.stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        n.fail("Unable to fetch row");
    n.reset();
    return false;
}

QVariant SqlStatement::value(int position) const
{
    if (m_query)
        return m_query->value(position);
    const Native& n = *m_native;
    return n.stmt && n.onRow && position < sqlite3_data_count(n.stmt) ? nativeValue(n.stmt, position)
                                                                      : QVariant();
}

void SqlStatement::finish()
{
    if (m_query)
        m_query->finish();
    else if (m_native->stmt)
        m_native->reset();
}

QSqlError SqlStatement::lastError() const
{
    if (m_query)
        return m_query->lastError();
    const Native& n = *m_native;
    if (n.error == SQLITE_OK)
        return {};
    return QSqlError(n.driver, n.errorText, QSqlError::StatementError, QString::number(n.error));
}

namespace {

// What tells one opening of the connection from another: its SQLite handle, or the
// driver's handle otherwise.
void* connectionIdentity(const QSqlDatabase& db)
{
    if (sqlite3* handle = nativeHandle(db))
        return handle;
    const QSqlDriver* driver = db.driver();
    const QVariant handle = driver && driver->isOpen() ? driver->handle() : QVariant();
    return handle.isValid() ? *static_cast<void* const*>(handle.constData()) : nullptr;
}

} // namespace

std::optional<int> NotedNumber(const QSqlDatabase& db, const char* name)
{
    Store* store = storeOf(db, false);
    if (!store)
        return std::nullopt;
    const auto found = store->numbers.find(name);
    if (found == store->numbers.end() || !found->second.second ||
        found->second.second != connectionIdentity(db))
        return std::nullopt;
    return found->second.first;
}

void NoteNumber(const QSqlDatabase& db, const char* name, int value)
{
    if (Store* store = storeOf(db, true))
        store->numbers[name] = {value, connectionIdentity(db)};
}

bool ExecDirectly(const QSqlDatabase& db, const char* sql)
{
    sqlite3* handle = nativeHandle(db);
    return handle && sqlite3_exec(handle, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

void DropKeptQueries(const QSqlDatabase& db)
{
    if (Store* store = storeOf(db, false)) {
        // A statement still borrowed further up the stack keeps its store until then.
        for (const auto& [sql, statement] : store->statements) {
            if (statement->busy)
                return;
        }
        store->drop();
        delete store;
    }
}

} // namespace mossgrove
