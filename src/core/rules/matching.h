#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace mossgrove {

// One named field of a list-analysis match.
struct Tsubpara
{
    QByteArray name;
    QByteArray value;
};
// The named fields of each match, always in the order fileid, title, litpic, content,
// itemdata1 ... itemdata9.
using Tregpara = QList<QList<Tsubpara>>;
// Per match: index 0 the whole match, index k the text of group k.
using Tregarray = QList<QStringList>;

// The operations below never throw and never report: an empty pattern or subject, an
// invalid pattern or an engine limit gives an empty result (pass error to learn why).
// The all-matches loops process pending events as they go (EventPump).

// A list analysis rule (literal text with <%fileid%>, <%title%>, <%litpic%>,
// <%content%>, <%itemdata%>, <%itemdata1..9%> and <%var%>) matched against a page.
Tregpara MatchNamedFields(const QString& rule, const QString& subject, bool all, QString* error = nullptr);

// Matches that have at least one group, each as the whole match followed by every group.
Tregarray MatchAllGroups(const QString& pattern, const QString& subject, bool all, QString* error = nullptr);

// Group 1 of every match that has exactly one group, joined by separator. The separator
// goes before a capture only once something has been collected.
QString CollectFirstGroups(const QString& pattern, const QString& subject, const QString& separator,
                           bool anchor, QString* error = nullptr);

bool RegexTest(const QString& pattern, const QString& subject, QString* error = nullptr);

} // namespace mossgrove
