#include "storage/rowdigests.h"

#include "storage/dialect.h"
#include "storage/statements.h"

namespace mossgrove {

namespace {

// Runs a statement whose columns are digests, on a server store only. Empty when it
// fails, finds no row or gives NULL for the first column. The digest starts with the
// store's address: the same rows of another database (of another schema, say) are not
// taken for these.
QByteArray digestOf(const QSqlDatabase& db, const QString& sql, const QVariantList& values, int columns)
{
    if (!SqlDialect::of(db).isServer())
        return {};
    KeptQuery q(db, sql);
    if (!q.exec(values) || !q.next())
        return {};
    const RowValues r = q.row();
    if (r.at(0).isNull())
        return {};
    QByteArray digest =
        (db.hostName() + u':' + QString::number(db.port()) + u'/' + db.databaseName()).toUtf8();
    for (int i = 0; i < columns; ++i) {
        const QVariant v = r.at(i);
        digest += ',';
        digest += v.isNull() ? QByteArrayLiteral("-") : v.toString().toLatin1();
    }
    return digest;
}

} // namespace

QByteArray PlanRowsDigest(const QSqlDatabase& db, qlonglong planId)
{
    // A whole row cast to text holds every column's value, so two rows with the same
    // digest give the same plan and rules. The aliases cannot be column names.
    static const QString kSql = QStringLiteral(
        "SELECT md5(CAST(plan_row AS text)),"
        " (SELECT md5(CAST(cj_row AS text)) FROM rule_c AS cj_row WHERE cj_row.id = plan_row.rulecj),"
        " (SELECT md5(CAST(key_row AS text)) FROM rule_key AS key_row WHERE key_row.id = plan_row.rulemg),"
        " (SELECT md5(CAST(post_row AS text)) FROM rule_post AS post_row"
        " WHERE post_row.id = plan_row.rulepost)"
        " FROM plan AS plan_row WHERE plan_row.id = ?");
    return digestOf(db, kSql, {planId}, 4);
}

QByteArray SettingsRowsDigest(const QSqlDatabase& db)
{
    // Which row "SELECT * FROM base LIMIT 1" reads is certain only when there is one.
    static const QString kSql = QStringLiteral(
        "SELECT CASE WHEN (SELECT count(*) FROM base) = 1 THEN md5(CAST(base_row AS text)) END,"
        " (SELECT md5(coalesce(string_agg(CAST(id AS text) || ':' || coalesce(CAST(istime AS text), '-'), ','"
        " ORDER BY id), '')) FROM plan)"
        " FROM base AS base_row LIMIT 1");
    return digestOf(db, kSql, {}, 2);
}

} // namespace mossgrove
