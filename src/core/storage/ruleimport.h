#pragma once

#include "storage/ruletext.h"

#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <optional>

namespace mossgrove {

// The name itself when no row of the table has it in the column, otherwise the name
// followed by (N) with the smallest free N. A failing query ends the search with the
// candidate it was checking.
QString UniqueName(const QSqlDatabase& db, const QString& table, const QString& name, const QString& column);
// The same among the groups of one kind ("plan", "cj", "key", "post") in glist.
QString UniqueGroupName(const QSqlDatabase& db, const QString& groupType, const QString& name);

// The rule text of the rule with that id; nullopt when there is no such rule.
std::optional<QString> ExportRuleText(const QSqlDatabase& db, RuleKind kind, int ruleId,
                                      const QDateTime& when = QDateTime::currentDateTime());

// The longest rule name a text may bring (the width the name columns have always had).
inline constexpr int kMaxRuleNameLength = 255;

struct RuleImportResult
{
    enum class Status
    {
        Imported,
        InvalidText, // not a rule text of this kind
        NoName,      // no name in the text: nothing to do, nothing to say
        BadSection,  // a section is damaged, doubled or no value of its column; nothing was
                     // written, and the message names the line
        NameTaken,   // a rule of that name exists and the answer was neither; nothing
                     // was written, ruleId is the existing rule's
        Failed       // the database refused; nothing was written
    };
    Status status = Status::Failed;
    int ruleId = 0;
    QString name;             // the name the rule was written under
    bool overwritten = false; // an existing rule of that name was replaced
    QString message;          // what to show; empty for Imported and NoName
};

// Asked when a rule of the same name exists; true overwrites it, false imports the text
// as a new rule under a free name, nullopt imports nothing.
using OverwriteQuestion = std::function<std::optional<bool>(const QString& question)>;

// Writes a collection, intermediate or publishing rule text into its table, in one
// transaction. Texts of versions before 2.4 are converted first. An overwritten rule
// keeps its group and every column the text has no section for; a new rule goes into
// groupId.
RuleImportResult ImportRuleText(const QSqlDatabase& db, RuleKind kind, const QString& text, int groupId,
                                const OverwriteQuestion& askOverwrite);

struct TidyImportResult
{
    bool ok = false;
    QString group;   // the new group's name
    QString message; // why nothing was imported
};
// Adds a tidy group text as a new group to the tidy groups of collection rule ruleId.
TidyImportResult ImportTidyGroup(const QSqlDatabase& db, int ruleId, const QString& text);

} // namespace mossgrove
