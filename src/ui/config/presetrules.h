#pragma once

// Publishing rules that ship with the program, for an editor to start from.

#include "storage/ruleimport.h"

#include <QSqlDatabase>
#include <optional>

class QWidget;

namespace mossgrove {

// The rule for a WordPress site that runs the receiving interface of publishers/wordpress
// (the file built in here is the one shipped there), imported into groupId as the import
// window imports a text: a rule of the same name is overwritten or kept after a question.
// The imported rule, or nullopt when nothing was imported (the reason was shown).
std::optional<RuleImportResult> ImportWordPressRule(QWidget* parent, const QSqlDatabase& db, int groupId);

} // namespace mossgrove
