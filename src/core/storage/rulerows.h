#pragma once

#include "storage/ruletext.h"

#include <QSqlDatabase>
#include <QString>

namespace mossgrove {

// Single reads and writes of rule rows outside loading a whole rule, and the store's
// counts. Fallible functions return false on a database error with its message in *error.

// A collection rule's name; false also when the rule is gone.
bool ReadCollectionRuleName(const QSqlDatabase& db, qint64 ruleId, QString* name, QString* error = nullptr);

// Saves the list addresses of a collection rule after the list stage rotated them.
bool SaveListAddresses(const QSqlDatabase& db, int ruleId, const QString& urllist, QString* error = nullptr);

// Whether a rule of the kind with the id exists.
bool ReadRuleExists(const QSqlDatabase& db, RuleKind kind, int ruleId, bool* exists,
                    QString* error = nullptr);

// A collection rule's tidy group names and items as stored; *found says whether the rule
// exists.
bool ReadTidyGroupColumns(const QSqlDatabase& db, int ruleId, bool* found, QString* names, QString* items,
                          QString* error = nullptr);

// The group of type (glist.g_type) with the id, or when groupId is 0 the first group of
// the type; *found is 0 when there is none.
bool FindRuleGroup(const QSqlDatabase& db, const QString& type, int groupId, int* found,
                   QString* error = nullptr);

// How many plans, rules of each kind and unprocessed articles the store holds; -1 where
// a count failed.
struct StoreCounts
{
    int plans = -1;
    int collectionRules = -1;
    int keyRules = -1;
    int publishingRules = -1;
    int pendingArticles = -1;
};
StoreCounts ReadStoreCounts(const QSqlDatabase& db);

} // namespace mossgrove
