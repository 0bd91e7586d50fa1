#pragma once

#include <QByteArray>
#include <QString>

namespace mossgrove {

// ReplaceByRule on the narrow form of the value, so that a group of rules converts a
// long value once instead of once per rule.
QByteArray ReplaceByRuleNarrow(const QByteArray& value, const QString& find, const QString& replacement,
                               const QString& unboundReplacement, QString* error = nullptr);

} // namespace mossgrove
