#pragma once

#include <QByteArray>
#include <QString>

namespace mossgrove {

// How a page that declares a character set is read, by the label browsers give it.
struct LabelDecoding
{
    enum class Kind
    {
        Unknown,     // a label nobody knows: the declaration is ignored
        Utf8,        // UTF-8 (also the UTF-16 labels, which a declaration in ASCII cannot mean)
        WorkingPage, // the GBK family: the working code page
        Replacement, // encodings browsers refuse to decode (ISO-2022-KR, HZ ...): one U+FFFD
        Legacy       // a legacy encoding, decoded by DecodeLegacyEncoding
    };
    Kind kind = Kind::Unknown;
    // Legacy: the encoding's name ("Big5", "EUC-KR" ...), or ICU's converter name for a
    // label only ICU knows.
    const char* encoding = nullptr;
};

// The encoding browsers use for a label (letter case and surrounding blanks ignored);
// for a label browsers do not name, the encoding ICU knows by it.
LabelDecoding EncodingForLabel(const QByteArray& label);

// Bytes in a legacy encoding as browsers decode them. Undecodable bytes become U+FFFD,
// never control characters; the control codes 0x80-0x9F some single-byte encodings
// nominally map to are undecodable too. Names of the browsers' table are decoded as they
// decode them, other names by ICU; unknown encodings give an empty text.
QString DecodeLegacyEncoding(const char* encoding, const QByteArray& bytes);

} // namespace mossgrove
