#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace mossgrove {

class Clock;
struct TRDataFile;

// A tidy rule that could not be applied: its find text as written and why. The value
// it was applied to is left as it was.
struct TidyProblem
{
    QString find;
    QString error;
};

// Applies the tidy group of that name (ASCII case ignored) from the stored groups text
// to a value. Without an article (the editor's test) list data references are not
// replaced. Rules that fail are listed in problems so the caller can warn about them.
QString ApplyTidyGroup(const QString& groups, const QString& value, const QString& name,
                       const TRDataFile* article, const Clock& clock, QList<TidyProblem>* problems = nullptr);

// The rules of a group body as (find, replacement) pairs, in order.
struct TidyRule
{
    QString find;
    QString replacement;
};
QList<TidyRule> ParseTidyRules(const QString& body);

// Applies rules to a value, as ApplyTidyGroup does with the rules of a group.
QString ApplyTidyRules(const QList<TidyRule>& rules, const QString& value, const TRDataFile* article,
                       const Clock& clock, QList<TidyProblem>* problems = nullptr);

// Turns <%itemdataN%> tags into capture groups of find and references $r (by the order
// of the groups) in replacement; every other $ of replacement becomes literal.
void BindItemdataReferences(QString& find, QString& replacement);

// Replaces what find (a compiled find text) matches in value: every match, only a
// count of them (<%p=n%> with other text), or inserts the replacement at random
// places (<%p=n%> alone). On an invalid pattern or an engine limit the value is
// returned unchanged and *error says why.
QString ReplaceByRule(const QString& value, const QString& find, const QString& replacement,
                      const QString& unboundReplacement, QString* error = nullptr);

// A rule applied to an empty value: <%null%> or <%var%> fill it, a lone itemdata tag
// fills it when the replacement uses that tag.
QString ApplyEmptyValueRule(const QString& find, const QString& replacement, const QString& current);

// <%eq!=items%>: the value is replaced unless it equals an item (text, number range or
// letter range).
QString ApplyNotEqualRule(const QString& value, const QString& find, const QString& replacement);

enum class DataReferenceMode
{
    List,
    Params
};
// <[name]> labels replaced: the article's list data (List) or its data items in use (Params).
QString ExpandDataReferences(const TRDataFile& article, const QString& text, DataReferenceMode mode);

// The editor's preset tidy rules: each menu entry adds rows with these find texts and an
// empty replacement. The first entry, "默认整理规则", bundles the ordinary filters.
struct TidyPreset
{
    QString name;
    QStringList finds;
};
QList<TidyPreset> TidyPresets();
// The find texts of "默认整理规则", in order.
QStringList DefaultTidyFinds();

} // namespace mossgrove
