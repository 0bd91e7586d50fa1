#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>
#include <QStringList>

namespace mossgrove {

// Byte-wise operations on narrow (working code page) text. Searches run left to right
// and never overlap; an empty needle or source leaves the source unchanged.

QByteArray ReplaceAllCase(const QByteArray& source, const QByteArray& find, const QByteArray& replacement);
// ASCII letters compare without regard to case; every other byte compares exactly, so
// one Chinese word never stands for another.
QByteArray ReplaceAllNoCase(const QByteArray& source, const QByteArray& find, const QByteArray& replacement);
// 1-based position of the first occurrence at or after start (1-based), 0 if none.
qsizetype PosNoCase(const QByteArray& pattern, const QByteArray& text, qsizetype start = 1);

// Replace-all that only tries matches at character boundaries of the working code page,
// so a match never begins on the trail byte of a double-byte character. With exactCase
// (or an empty replacement) bytes compare exactly, otherwise ASCII letters ignore case.
QByteArray ReplaceAllDbcs(const QByteArray& source, const QByteArray& find, const QByteArray& replacement,
                          bool exactCase);

// Pieces of text between occurrences of separator (case-sensitive), empty pieces dropped.
// An empty text or separator gives no pieces.
QByteArrayList SplitBySeparator(const QByteArray& text, const QByteArray& separator);

// Appends text to list in pieces of at most n UTF-16 units, never cutting a surrogate
// pair. n < 2 is taken as 2 so that every piece makes progress.
void SplitIntoChunks(const QString& text, qsizetype n, QStringList& list);

// h = h * 131 + byte over the narrow bytes, modulo 2^32, as unsigned decimal text.
QString HashText(const QString& text);

} // namespace mossgrove
