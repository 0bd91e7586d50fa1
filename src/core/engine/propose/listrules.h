#pragma once

#include "engine/propose/listcandidates.h"

#include <QString>
#include <QStringList>

namespace mossgrove::propose {

// The title length range of a new collection rule (the collection editor's defaults):
// proposals are checked with the range the saved rule runs with.
inline constexpr int kTitleMin = 1;
inline constexpr int kTitleMax = 200;

struct ListRules
{
    QString list;
    QString listTitle;
    QString urlFile;
};

// What the engine's own list stage finds on the page with these rules: the area rule,
// then the analysis rule, links composed and resolved as a run composes them.
struct ListRun
{
    QStringList links;
    QStringList titles;
};
ListRun RunListRules(const QString& page, const QString& pageUrl, const ListRules& rules);

struct RuleChoice
{
    ListRules rules;
    ListRun run;
    bool exact = false; // the engine finds exactly the candidate's entries, in page order
};

// Writes the rules for the candidate's entries, from the most stable form to the most
// specific, and keeps the first with which the engine finds exactly those entries (else
// the closest).
RuleChoice ChooseListRules(const SourceTags& source, const ListCandidate& candidate, const QString& pageUrl);

// The composed addresses of the candidate's entries.
QStringList CandidateLinks(const ListCandidate& candidate, const QString& pageUrl);

} // namespace mossgrove::propose
