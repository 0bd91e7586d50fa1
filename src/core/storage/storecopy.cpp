#include "storage/storecopy.h"

#include "storage/database.h"
#include "storage/dialect.h"
#include "storage/schema.h"
#include "storage/storeaddress.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

namespace mossgrove {

namespace {

bool fail(QString* error, const QString& message)
{
    if (error)
        *error = message;
    return false;
}

// The tables whose rows are a person's work; creation writes rows only to base and glist.
const char* const kWorkTables[] = {"plan", "rule_c", "rule_key", "rule_post", "list"};

bool holdsWork(const QSqlDatabase& db, QString* which)
{
    for (const char* table : kWorkTables) {
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("SELECT 1 FROM %1 LIMIT 1").arg(QLatin1String(table))) && q.next()) {
            *which = QLatin1String(table);
            return true;
        }
    }
    return false;
}

bool copyTable(const QSqlDatabase& source, QSqlDatabase& target, const QString& table, QString* error)
{
    const SqlDialect from = SqlDialect::of(source);
    const SqlDialect to = SqlDialect::of(target);
    const auto sourceColumns = from.columns(source, table);
    const auto targetColumns = to.columns(target, table);
    QStringList names;
    QList<bool> yesNo;
    for (const auto& [name, type] : sourceColumns) {
        for (const auto& [targetName, targetType] : targetColumns) {
            if (name.compare(targetName, Qt::CaseInsensitive) == 0) {
                names << name;
                yesNo << (targetType.compare(QStringLiteral("BIT"), Qt::CaseInsensitive) == 0);
                break;
            }
        }
    }
    if (names.isEmpty())
        return true;
    QSqlQuery read(source);
    read.setForwardOnly(true);
    if (!read.exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY 1").arg(names.join(u','), table)))
        return fail(error, QStringLiteral("%1: %2").arg(table, read.lastError().text()));
    QStringList marks;
    marks.fill(QStringLiteral("?"), names.size());
    QSqlQuery write(target);
    if (!write.prepare(
            QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, names.join(u','), marks.join(u','))))
        return fail(error, QStringLiteral("%1: %2").arg(table, write.lastError().text()));
    while (read.next()) {
        for (int i = 0; i < names.size(); ++i) {
            QVariant v = read.value(i);
            // Older files may hold -1 or True/False in yes/no columns; a typed column
            // takes only the numbers.
            if (yesNo.at(i) && !v.isNull())
                v = ReadBool(v) ? 1 : 0;
            write.bindValue(i, v);
        }
        if (!write.exec())
            return fail(error, QStringLiteral("%1 id %2: %3")
                                   .arg(table, read.value(0).toString(), write.lastError().text()));
    }
    return to.resetIdSequence(target, table, names.first(), error);
}

} // namespace

bool CopyStore(const QString& from, const QString& to, QString* error)
{
    if (!IsServerAddress(from) && !QFileInfo(from).isFile())
        return fail(error, QStringLiteral("%1 does not exist").arg(from));
    Database source(QStringLiteral("mossgrove-copy-from"));
    if (!source.open(from, error))
        return false;
    QSqlDatabase in = source.handle();
    const QString version = ReadSchemaVersion(in);
    if (version != QLatin1String(kSchemaVersion))
        return fail(error,
                    QStringLiteral("%1 is at schema version %2, not %3; start the program on it once to "
                                   "upgrade it")
                        .arg(DisplayAddress(from), version.isEmpty() ? QStringLiteral("?") : version,
                             QLatin1String(kSchemaVersion)));

    const bool newFile = !IsServerAddress(to) && !QFileInfo::exists(to);
    Database target(QStringLiteral("mossgrove-copy-to"));
    if (!target.open(to, error))
        return false;
    QSqlDatabase out = target.handle();
    const SqlDialect dialect = SqlDialect::of(out);
    const bool bare = dialect.tables(out).isEmpty();
    QString which;
    if (!bare && holdsWork(out, &which))
        return fail(error, QStringLiteral("%1 is not empty (table %2 holds rows); nothing was copied")
                               .arg(DisplayAddress(to), which));

    const auto removeNewFile = [&] {
        if (newFile) {
            target.close();
            QFile::remove(to);
        }
    };
    if (!out.transaction()) {
        removeNewFile();
        return fail(error, out.lastError().text());
    }
    bool ok = true;
    if (bare) {
        ok = CreateSchema(out, error, false);
    }
    const QStringList sourceTables = SqlDialect::of(in).tables(in);
    for (const QString& table : SchemaTables()) {
        if (!ok)
            break;
        bool present = false;
        for (const QString& t : sourceTables)
            present = present || t.compare(table, Qt::CaseInsensitive) == 0;
        if (!present)
            continue;
        // The rows creation wrote (base row, default groups) give way to the source's.
        QSqlQuery clear(out);
        ok = clear.exec(QStringLiteral("DELETE FROM %1").arg(table));
        if (!ok) {
            fail(error, QStringLiteral("%1: %2").arg(table, clear.lastError().text()));
            break;
        }
        ok = copyTable(in, out, table, error);
    }
    if (ok && !out.commit()) {
        ok = false;
        fail(error, out.lastError().text());
    }
    if (!ok) {
        out.rollback();
        removeNewFile();
    }
    return ok;
}

} // namespace mossgrove
