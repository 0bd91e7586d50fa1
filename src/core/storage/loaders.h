#pragma once

#include "base/records.h"

#include <QSqlDatabase>

class QSqlRecord;

namespace mossgrove {

// Each loader fills its record from the row with that id. The record's loaded flag
// tells success and its error text why not; loaders never throw.
void LoadPlan(const QSqlDatabase& db, TRDataPlan& plan, const QString& id);
// trimRules: base.istrimrule, which trims the analysis rules as they are loaded.
void LoadCollectionRule(const QSqlDatabase& db, TRDataCj& rule, const QString& id, bool trimRules);
// The collection rule as the loader makes it from a row of rule_c: the rule editor's
// tests build the rule from the editor's current, unsaved values this way.
void FillCollectionRule(const QSqlRecord& record, TRDataCj& rule, bool trimRules);
// An intermediate rule's synonym list is drawn as it is loaded: usenum lines at random
// (all of them when usenum is 0 or not less than the lines), anew for every load.
// SynonymDraw::Later leaves the list as stored, for DrawSynonyms to draw from it.
enum class SynonymDraw
{
    Now,
    Later
};
void LoadIntermediateRule(const QSqlDatabase& db, TRDataKey& rule, const QString& id,
                          SynonymDraw draw = SynonymDraw::Now);
QString DrawSynonyms(const QString& synword, int usenum);
void LoadPublishingRule(const QSqlDatabase& db, TRDataPost& rule, const QString& id);

} // namespace mossgrove
