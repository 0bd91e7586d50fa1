#pragma once

#include <QSqlDatabase>
#include <QString>

namespace mossgrove {

// Keeps the fingerprint of a publishing target's own certificate, seen on first use, in
// its rule. Only an empty slot is filled: a fingerprint already kept (by this process or
// another sharing the store) is never replaced behind the person's back. Returns the
// fingerprint the rule holds afterwards (empty when it cannot be read).
QString RememberCertificatePin(const QSqlDatabase& db, int ruleId, const QString& pin);

} // namespace mossgrove
