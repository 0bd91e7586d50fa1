// Rule texts into and out of the rule tables. Every name and value is bound as a
// parameter: names come from files other people wrote.

#include "storage/ruleimport.h"

#include "rules/codepage.h"
#include "storage/dialect.h"
#include "storage/upgrade.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>

namespace mossgrove {

namespace {

// Table and column names are the program's own; anything else never reaches SQL text.
bool IsIdentifier(const QString& name)
{
    // The pattern is compiled once and anchored at both ends, so "rule_c" passes while "rule c",
    // "1x" and an empty name fail.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return pattern.match(name).hasMatch();
}

QString Quoted(const QSqlDatabase& db, const QString& identifier)
{
    // Quotes the name the way the connection's dialect requires.
    return SqlDialect::of(db).quotedName(identifier);
}

// Whether the query finds a row; nullopt when it fails.
std::optional<bool> Exists(const QSqlDatabase& db, const QString& sql, const QVariantList& values)
{
    QSqlQuery q(db);
    // Forward-only is enough because only the first row is looked at.
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        return std::nullopt;
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (!q.exec())
        return std::nullopt;
    // True as soon as one row exists. A failure in prepare or exec yields nullopt, which FirstFree
    // treats as "free".
    return q.next();
}

// Tries name, then name(1), name(2), and so on, appending each suffix to the original name so
// suffixes never pile up. For example, with "A" and "A(1)" taken, the result is "A(2)".
QString FirstFree(const QString& name, const std::function<std::optional<bool>(const QString&)>& taken)
{
    QString candidate = name;
    for (int n = 1;; ++n) {
        const std::optional<bool> used = taken(candidate);
        if (!used || !*used)
            return candidate;
        candidate = name + u'(' + QString::number(n) + u')';
    }
}

// The other fields keep their defaults: ruleId 0, an empty name, and overwritten false.
RuleImportResult Failure(RuleImportResult::Status status, const QString& message)
{
    RuleImportResult r;
    r.status = status;
    r.message = message;
    return r;
}

} // namespace

QString UniqueName(const QSqlDatabase& db, const QString& table, const QString& name, const QString& column)
{
    // A table or column that is not a plain identifier is never put into SQL; the name comes back
    // unchecked.
    if (!IsIdentifier(table) || !IsIdentifier(column))
        return name;
    const QString sql =
        QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ? LIMIT 1").arg(Quoted(db, table), Quoted(db, column));
    return FirstFree(name, [&](const QString& candidate) { return Exists(db, sql, {candidate}); });
}

QString UniqueGroupName(const QSqlDatabase& db, const QString& groupType, const QString& name)
{
    const QString sql = QStringLiteral("SELECT 1 FROM glist WHERE g_type = ? AND g_name = ? LIMIT 1");
    // The values are bound in placeholder order: the type first, then the candidate.
    return FirstFree(name, [&](const QString& candidate) { return Exists(db, sql, {groupType, candidate}); });
}

std::optional<QString> ExportRuleText(const QSqlDatabase& db, RuleKind kind, int ruleId,
                                      const QDateTime& when)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // RuleTableName supplies the table name. If prepare fails, the failure shows at exec, which
    // then yields nullopt just as a missing rule does.
    q.prepare(QStringLiteral("SELECT * FROM %1 WHERE id = ?").arg(RuleTableName(kind)));
    q.addBindValue(ruleId);
    if (!q.exec() || !q.next())
        return std::nullopt;
    // The column list fixes the order of the exported sections, and the record supplies their
    // values.
    return BuildRuleExportText(RuleTableColumns(db, kind), q.record(), kind, when);
}

RuleImportResult ImportRuleText(const QSqlDatabase& db, RuleKind kind, const QString& text, int groupId,
                                const OverwriteQuestion& askOverwrite)
{
    using Status = RuleImportResult::Status;
    // The header is checked before conversion, so a text of another kind never reaches the
    // converter.
    if (!HasRuleTextHeader(text, kind))
        return Failure(Status::InvalidText, QString::fromUtf8(kInvalidRuleText));
    // Intermediate rules did not change at 2.4, so their old texts need nothing.
    const QString converted =
        kind == RuleKind::Intermediate ? text : ConvertRuleText24(RuleKindCode(kind), text);

    const QString table = RuleTableName(kind);
    const QList<RuleColumn> all = RuleTableColumns(db, kind);
    // An empty column list means the table's structure could not be read.
    if (all.isEmpty())
        return Failure(Status::Failed, QStringLiteral("无法读取数据表[%1]").arg(table));
    // The first column is the id; the group is the importer's choice, never the text's,
    // but its section is read all the same: a damaged one is damage to the text.
    QList<RuleColumn> columns;
    QStringList names;
    // Index 0 is the id and is skipped. g_id goes into names, so its section is still decoded and
    // checked, but it stays out of columns and is never written from the text.
    for (qsizetype i = 1; i < all.size(); ++i) {
        names << all[i].name;
        if (all[i].name.compare(QLatin1String("g_id"), Qt::CaseInsensitive) != 0)
            columns << all[i];
    }

    const RuleSections sections = DecodeRuleSections(converted, names);
    const auto badSection = [](int line, const QString& column, const QString& reason) {
        const QString where = QStringLiteral("规则文本第%1行：").arg(line);
        return Failure(Status::BadSection,
                       where + (column.isEmpty() ? QString() : u'[' + column + QStringLiteral("]部分")) +
                           reason + QStringLiteral("，没有导入任何数据"));
    };
    if (sections.bad())
        return badSection(sections.badLine, sections.badColumn, sections.badReason);
    // An empty name ends the import with NoName and no message, before anything else is checked.
    QString name = TrimControl(sections.values.value(QStringLiteral("name")));
    if (name.isEmpty())
        return Failure(Status::NoName, {});
    // The name is shown in trees, file names and terminals: it stays one printable line.
    const int nameLine = sections.lines.value(QStringLiteral("name"));
    // This rejects C0 controls below 0x20 (tab and newline included) and DEL together with C1
    // controls from 0x7f to 0x9f.
    if (std::any_of(name.begin(), name.end(), [](QChar c) {
            return c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() < 0xa0);
        }))
        return badSection(nameLine, QStringLiteral("name"), QStringLiteral("的规则名称含有控制字符"));
    // size() counts UTF-16 code units: 255 passes and 256 is rejected, and a character outside the
    // BMP counts as two.
    if (name.size() > kMaxRuleNameLength)
        return badSection(nameLine, QStringLiteral("name"),
                          QStringLiteral("的规则名称超过%1个字符").arg(kMaxRuleNameLength));

    // Every value is checked before anything is asked or written.
    QStringList setColumns;
    QVariantList setValues;
    // setColumns and setValues grow in step, and the write binds them in this same order. name is
    // bound separately. A column with no section is skipped, so an overwrite keeps its stored
    // value. The first value that fails conversion stops the import before any question is asked.
    for (const RuleColumn& c : columns) {
        const QString tag = c.name.toLower();
        if (tag == QLatin1String("name") || !sections.values.contains(tag))
            continue;
        QString why;
        const std::optional<QVariant> value = ColumnValueFromText(sections.values.value(tag), c, &why);
        if (!value)
            return badSection(sections.lines.value(tag), tag, why);
        setColumns << c.name;
        setValues << *value;
    }

    QSqlQuery find(db);
    find.setForwardOnly(true);
    // When several rules share the name, the one with the lowest id is the one offered for
    // overwriting.
    find.prepare(QStringLiteral("SELECT id FROM %1 WHERE name = ? ORDER BY id LIMIT 1").arg(table));
    find.addBindValue(name);
    if (!find.exec())
        return Failure(Status::Failed, find.lastError().text());
    const bool exists = find.next();
    const int existingId = exists ? find.value(0).toInt() : 0;
    // The lookup is finished before the transaction starts, so no open result set is left on the
    // connection.
    find.finish();

    bool overwrite = false;
    if (exists) {
        const std::optional<bool> answer =
            askOverwrite ? askOverwrite(QString::fromUtf8(kOverwriteQuestion)) : std::optional<bool>(false);
        if (!answer) {
            RuleImportResult r = Failure(Status::NameTaken, {});
            r.ruleId = existingId;
            r.name = name;
            return r;
        }
        overwrite = *answer;
        if (!overwrite)
            name = UniqueName(db, table, name, QStringLiteral("name"));
    }

    // The copy refers to the same connection as db, so the transaction covers the write query
    // built on db.
    QSqlDatabase conn = db;
    if (!conn.transaction())
        return Failure(Status::Failed, conn.lastError().text());
    QSqlQuery write(db);
    if (overwrite) {
        // Bind order has to match this list: the name first, then setValues in setColumns order,
        // and the existing id last.
        QStringList assignments{QStringLiteral("name = ?")};
        for (const QString& c : setColumns)
            assignments << Quoted(db, c) + QStringLiteral(" = ?");
        write.prepare(QStringLiteral("UPDATE %1 SET %2 WHERE id = ?")
                          .arg(table, assignments.join(QStringLiteral(", "))));
        write.addBindValue(name);
        for (const QVariant& v : setValues)
            write.addBindValue(v);
        write.addBindValue(existingId);
    } else {
        // g_id and name are fixed, known-safe column names. The group comes from groupId, never
        // from the text.
        QStringList quoted{QStringLiteral("g_id"), QStringLiteral("name")};
        for (const QString& c : setColumns)
            quoted << Quoted(db, c);
        QStringList marks;
        // One placeholder per listed column, so the count always equals the number of values bound
        // below.
        marks.fill(QStringLiteral("?"), quoted.size());
        write.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                          .arg(table, quoted.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))));
        write.addBindValue(groupId);
        write.addBindValue(name);
        for (const QVariant& v : setValues)
            write.addBindValue(v);
    }
    if (!write.exec()) {
        const QString error = write.lastError().text();
        // Rolling back leaves the table as it was before the import.
        conn.rollback();
        return Failure(Status::Failed, QStringLiteral("导入规则失败：") + error);
    }
    // An overwrite keeps the existing id. A new row's id is read through the dialect before the
    // query is finished.
    const int id = overwrite ? existingId : SqlDialect::of(conn).insertedId(conn, write).toInt();
    write.finish();
    if (!conn.commit()) {
        const QString error = conn.lastError().text();
        // A failed commit is rolled back too, so the Failed status still means nothing was
        // written.
        conn.rollback();
        return Failure(Status::Failed, QStringLiteral("导入规则失败：") + error);
    }
    RuleImportResult r;
    r.status = Status::Imported;
    r.ruleId = id;
    r.name = name;
    r.overwritten = overwrite;
    return r;
}

// Reads both tidy-group columns of the collection rule, lets AddTidyGroupText produce new values
// for them, and writes both back with one UPDATE, without a transaction. A failed read and a
// missing rule give the same message.
TidyImportResult ImportTidyGroup(const QSqlDatabase& db, int ruleId, const QString& text)
{
    TidyImportResult r;
    QSqlQuery read(db);
    read.setForwardOnly(true);
    read.prepare(QStringLiteral("SELECT zhengliname, zhengliitem FROM rule_c WHERE id = ?"));
    read.addBindValue(ruleId);
    if (!read.exec() || !read.next()) {
        r.message = QStringLiteral("请选择规则");
        return r;
    }
    QString why;
    const auto added = AddTidyGroupText(text, read.value(0).toString(), read.value(1).toString(), &why);
    // The read is finished before the UPDATE is run on the same connection.
    read.finish();
    if (!added) {
        r.message = why;
        return r;
    }
    QSqlQuery write(db);
    write.prepare(QStringLiteral("UPDATE rule_c SET zhengliname = ?, zhengliitem = ? WHERE id = ?"));
    write.addBindValue(added->zhengliname);
    write.addBindValue(added->zhengliitem);
    write.addBindValue(ruleId);
    if (!write.exec()) {
        r.message = QStringLiteral("导入整理组失败：") + write.lastError().text();
        return r;
    }
    r.ok = true;
    r.group = added->group;
    return r;
}

} // namespace mossgrove
