#pragma once

#include <QByteArray>
#include <QString>

namespace mossgrove {

// UTF-8 bytes to text. Lenient: invalid sequences become replacement characters.
// Strict: any invalid or truncated sequence gives an empty text.
QString DecodeUtf8(const QByteArray& bytes, bool lenient);

// Page bytes to text by the collection rule's charset setting: 1 UTF-8, 0 detect,
// anything else the working code page. Detection reads a page that declares a character
// set outside the GBK family (utf-8, big5, euc-kr, shift_jis, windows-1252 ...) as
// browsers read that label, and everything else in the working code page unless the
// bytes are valid UTF-8.
QString DecodePageText(const QByteArray& bytes, int charset);

// A page decoded as DecodePageText decodes it, together with the same text in the narrow
// code page the rules match in. UTF-8 pages and GBK pages of whole characters go to the
// narrow form directly and are widened from it, so neither form costs a second decoding.
struct DecodedPage
{
    QString text;
    QByteArray narrow;
};
DecodedPage DecodePage(const QByteArray& bytes, int charset);

// The character set a page declares in a meta tag, or failing that in an XML
// declaration; empty when none.
QByteArray DeclaredCharset(const QByteArray& bytes);

} // namespace mossgrove
