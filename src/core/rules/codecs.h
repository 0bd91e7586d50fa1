#pragma once

#include <QByteArray>
#include <QString>

namespace mossgrove {

// Decoders and normalisers for values taken from pages. The working code page keeps
// every character, so a decoded character is never lost to a '?'.

// %uXXXX and \uXXXX escapes, numeric and named entities, then percent-escapes, in that
// order: an entity produced by an escape is decoded too, and a % produced by an entity
// starts a percent-escape.
QString DecodeEscapes(const QString& text);
// \uXXXX (either case of u and of the digits).
QString DecodeUnicodeEscapes(const QString& text);
// &#xHHHH; then &#DDDDDD; then the named entities. A numeric entity that names no
// character (0, a lone surrogate half, beyond U+10FFFF) stays as written.
QString DecodeNumericEntities(const QString& text);
// Named entities, case-sensitive, in table order while an & remains; &amp;lt; gives <.
QString DecodeNamedEntities(const QString& text);

// %XX escapes and + decoded on narrow bytes. A run of escapes that is valid UTF-8 (and
// a multiple of three bytes long) is taken as UTF-8, any other run as working-code-page
// bytes; a % without two hex digits stays.
QByteArray PercentDecode(const QByteArray& text);

// Strict UTF-8: empty unless every sequence is valid.
QString DecodeUtf8Strict(const QByteArray& bytes);

// Whitespace runs become one blank; full-width blanks and &nbsp; become blanks.
QString NormalizeBlanks(const QString& text);
// Without leading and trailing control characters, blanks and full-width blanks.
QString TrimBlanks(const QString& text);
QByteArray TrimQuestionMarks(const QByteArray& text);

// The plain URL inside a thunder://, flashget:// or qqdl:// link (empty when the payload
// does not hold one); any other link unchanged.
QByteArray DecodeDownloadLink(const QByteArray& link);

// Narrow text in a Windows code page (936, 950, 932, 20932, 50932, 65001, 125x ...) as
// UTF-8. An unknown code page is read as the working code page.
QByteArray CodePageToUtf8(const QByteArray& text, int codePage);

} // namespace mossgrove
