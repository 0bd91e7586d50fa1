/*
 * Fills a publishing rule's empty certificate fingerprint, then reads back what the rule holds.
 * The UPDATE's result is not checked; only the following SELECT decides the return.
 */
#include "storage/certificatepin.h"

#include <QSqlQuery>
#include <QVariant>

namespace mossgrove {

QString RememberCertificatePin(const QSqlDatabase& db, int ruleId, const QString& pin)
{
    QSqlQuery update(db);
    // Because the empty-slot test is part of the statement itself, a fingerprint written first by
    // another writer is kept.
    update.prepare(QStringLiteral("UPDATE rule_post SET certpin=:pin WHERE id=:id AND "
                                  "(certpin IS NULL OR certpin='')"));
    update.bindValue(QStringLiteral(":pin"), pin);
    update.bindValue(QStringLiteral(":id"), ruleId);
    update.exec();
    QSqlQuery read(db);
    read.prepare(QStringLiteral("SELECT certpin FROM rule_post WHERE id=:id"));
    read.bindValue(QStringLiteral(":id"), ruleId);
    if (!read.exec() || !read.next())
        return {};
    return read.value(0).toString().trimmed();
}

} // namespace mossgrove
