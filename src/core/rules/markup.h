#pragma once

#include "rules/bytetext.h"

#include <QByteArrayList>
#include <QString>
#include <functional>

namespace mossgrove {

// Literal rule text to pattern text. Every byte of the rule's narrow form matches
// itself: metacharacters get a backslash, and non-ASCII characters are written as
// \xHH escapes so that a second byte that happens to be '[' or '\' stays literal.
// Runs of line-break characters become \s+.
QString EscapeRulePattern(const QString& rule);

// Every <%var%> (ASCII case ignored) becomes a lazy wildcard.
QString ExpandVarTag(const QString& text);

// Region, pagination and data item rules: the literal rule with <%var%> as a wildcard and
// <%content%> as the one capture group.
QString CompileContentRule(const QString& rule);

// Appends $ when the pattern ends with a lazy wildcard or lazy group, and prefixes ^
// when it begins with one, so the wildcard reaches to that end of the subject.
QString AnchorLazyEnds(const QString& pattern);

// Group 1 of the first match when that match has exactly one group; otherwise empty.
QString MatchFirstGroup(const QString& pattern, const QString& subject, bool anchor,
                        QString* error = nullptr);
// The same over a subject already in the narrow code page.
QByteArray MatchFirstGroupNarrow(const QString& pattern, const QByteArray& subject, bool anchor,
                                 QString* error = nullptr);

// The subject with its first (or every) match replaced. With keepReferences,
// $0..$99, ${n}, ${name}, $& and $$ refer to the match; otherwise the replacement is
// literal. On an invalid pattern or an engine limit the subject is returned
// unchanged and *error tells why, so a bad rule never wipes a value.
QString RegexReplace(const QString& subject, const QString& pattern, const QString& replacement,
                     bool keepReferences, bool all, QString* error = nullptr);
QByteArray RegexReplaceNarrow(const QByteArray& subject, const QByteArray& pattern,
                              const QByteArray& replacement, bool keepReferences, bool all,
                              QString* error = nullptr);

// A replacement with $n, ${n}, ${name}, $& and $$ expanded: group(i) gives the text of
// group i of the match (empty when it did not take part); a two-digit reference is read
// only when that group exists. Backslashes are literal.
QByteArray ExpandReferences(const QByteArray& replacement, int captureCount,
                            const std::function<QByteArray(int)>& group,
                            const std::function<int(const QByteArray&)>& nameToNumber = {});

} // namespace mossgrove
