#pragma once

#include <QByteArray>
#include <QString>

namespace mossgrove {

// Plain text searches of the rule language. Case-insensitive forms fold ASCII letters
// only, as everywhere in the rule language. Positions are 1-based; 0 means not found.

// Every occurrence of find replaced, ASCII case ignored.
QString ReplaceNoCase(const QString& text, QStringView find, QStringView with);
// 0-based index of the first occurrence at or after from, ASCII case ignored, or -1.
qsizetype IndexOfNoCase(QStringView haystack, QStringView needle, qsizetype from = 0);
bool ContainsNoCase(QStringView haystack, QStringView needle);

qsizetype FindText(const QByteArray& needle, const QByteArray& haystack, bool caseSensitive);
// The wide form counts positions in UTF-16 units.
qsizetype FindText(const QString& needle, const QString& haystack, bool caseSensitive);

// Non-overlapping occurrences; an empty needle occurs nowhere.
int CountOccurrences(const QString& needle, const QString& haystack, bool caseSensitive);

// True when any blank-separated word of words occurs in text (case ignored); <%space%>
// in a word stands for a blank.
bool ContainsAnyWord(const QString& text, const QString& words);

// A value about to be published: the multi-value separator #-0-# becomes CR LF and the
// marker #-^-# is deleted.
QByteArray FinalizeSeparators(const QByteArray& value);

} // namespace mossgrove
