#include "storage/rowdigests.h"

#include "storage/dialect.h"
#include "storage/statements.h"

namespace mossgrove {

namespace {

// The digests start with the store's address: the same rows of another database (of
// another schema, say) are not taken for these.
QByteArray joined(const QSqlDatabase& db, const RowValues& r, int columns)
{
    QByteArray digest =
        (db.hostName() + u':' + QString::number(db.port()) + u'/' + db.databaseName()).toUtf8();
    digest += ',';
    for (int i = 0; i < columns; ++i) {
        const QVariant v = r.at(i);
        digest += v.isNull() ? QByteArrayLiteral("-") : v.toString().toLatin1();
        digest += ',';
    }
    return digest;
}

} // namespace

QByteArray PlanRowsDigest(const QSqlDatabase& db, qlonglong planId)
{
    if (!SqlDialect::of(db).isServer())
        return {};
    // A whole row cast to text holds every column's value, so two rows with the same
    // digest give the same plan and rules. The aliases cannot be column names.
    static const QString kSql = QStringLiteral(
        "SELECT md5(CAST(plan_row AS text)),"
        " (SELECT md5(CAST(cj_row AS text)) FROM rule_c AS cj_row WHERE cj_row.id = plan_row.rulecj),"
        " (SELECT md5(CAST(key_row AS text)) FROM rule_key AS key_row WHERE key_row.id = plan_row.rulemg),"
        " (SELECT md5(CAST(post_row AS text)) FROM rule_post AS post_row"
        " WHERE post_row.id = plan_row.rulepost)"
        " FROM plan AS plan_row WHERE plan_row.id = ?");
    KeptQuery q(db, kSql);
    if (!q.exec({planId}) || !q.next())
        return {};
    return joined(db, q.row(), 4);
}

QByteArray SettingsRowsDigest(const QSqlDatabase& db)
{
    if (!SqlDialect::of(db).isServer())
        return {};
    static const QString kSql = QStringLiteral(
        "SELECT (SELECT count(*) FROM base), md5(CAST(base_row AS text)),"
        " (SELECT md5(coalesce(string_agg(CAST(id AS text) || ':' || coalesce(CAST(istime AS text), '-'), ','"
        " ORDER BY id), '')) FROM plan)"
        " FROM base AS base_row LIMIT 1");
    KeptQuery q(db, kSql);
    if (!q.exec() || !q.next())
        return {};
    const RowValues r = q.row();
    if (r.at(0).toLongLong() != 1)
        return {};
    return joined(db, r, 3);
}

} // namespace mossgrove
